// The check (--unattended --check), end to end: the real executable against
// a loopback HTTP server and a real product folder, which it never writes.

#include "dossiers.h"
#include "impression.h"
#include "processus.h"
#include "produit.h"
#include "serveurs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace velorine::test;

namespace {

// Each test gets its own HTTP server on the web folder, a product at level " 2" whose list address
// is that server's LISTE.MAJ, and the files f3.dat to f5.dat. Every expected report starts from
// level 2.
class Verification : public ::testing::Test, protected ProduitEtWeb {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prets());
        serveur = std::make_unique<ServeurHttp>(web);
        ASSERT_TRUE(serveur->pret()) << qPrintable(serveur->erreur());
        ecrireproduit(produit, QStringLiteral(" 2"), serveur->url(QStringLiteral("/LISTE.MAJ")));
        // Only f3, f4 and f5 exist. Lists naming other files still work, since the check fetches
        // none of the files it lists.
        for (int n : {3, 4, 5})
            ecrirefichier(web + QStringLiteral("/f%1.dat").arg(n), "Niveau " + QByteArray::number(n));
    }

    QString chemin(const QString& nom) const { return produit + u'/' + nom; }
    QString url(const QString& nom) const { return serveur->url(u'/' + nom); }

    // The list on the server: groups of level, address and name.
    void liste(const QStringList& enregs)
    {
        // The first record is the list's header. The "pas une liste" case writes a different
        // header and gets a different error.
        ecrirefichier(web + QStringLiteral("/LISTE.MAJ"),
                      fichierenregistrements(QStringList{QStringLiteral("MAJQZ7INTERNET")} + enregs));
    }

    // Every file of the product folder with its bytes, to show that the
    // check changed none.
    QStringList etatproduit() const
    {
        QStringList e;
        // One entry per file, its name with the SHA-256 of its bytes. Comparing the lists from
        // before and after shows any file that was added, removed or changed.
        for (const QString& nom : contenudossier(produit))
            e << nom + u'='
                     + QString::fromLatin1(
                         QCryptographicHash::hash(lirefichier(chemin(nom)), QCryptographicHash::Sha256).toHex());
        return e;
    }

    Resultat verifier(const QStringList& prefixe = {})
    {
        QStringList tout = prefixe;
        // prefixe comes before the executable, so a test can run it through env or setpriv. The
        // program gets --timeout 5, and lancerprogramme is given 60000 for the whole run.
        tout << QStringLiteral(VELORINE_EXE) << "--product-dir" << produit << "--unattended"
             << "--check"
             << "--timeout"
             << "5";
        return lancerprogramme(tout, 60000);
    }

    std::unique_ptr<ServeurHttp> serveur;
};

TEST_F(Verification, UneMiseAJourAttendDix)
{
    // Levels 3, 5, 1 and 4 come out of order. The report proposes the highest, 5, and lists only
    // the groups above the current level 2, in list order (3, 5, 4). Having files to fetch makes
    // the exit code 10.
    liste({" 3", url("f3.dat"), "LECON3.DAT", " 5", url("f5.dat"), "DONNEES\\LECON5.DAT", " 1", url("f1.dat"),
           "LECON1.DAT", " 4", url("f4.dat"), "LECON4.DAT"});
    const QStringList avant = etatproduit();
    const Resultat r = verifier();
    EXPECT_EQ(r.code, 10) << r.erreurs.toStdString();
    EXPECT_EQ(r.sortie, "niveau actuel : 2\n"
                        "niveau proposé : 5\n"
                        "fichiers à télécharger : 3\n"
                        "3\t"
                            + url("f3.dat")
                            + "\tLECON3.DAT\n"
                              "5\t"
                            + url("f5.dat")
                            + "\tDONNEES\\LECON5.DAT\n"
                              "4\t"
                            + url("f4.dat") + "\tLECON4.DAT\n");
    EXPECT_EQ(r.erreurs, QString());
    EXPECT_EQ(etatproduit(), avant);
    // Only the list was fetched.
    for (const QString& ligne : serveur->journal())
        EXPECT_FALSE(ligne.contains(".dat")) << ligne.toStdString();
}

TEST_F(Verification, AJourZero)
{
    // Nothing is above level 2, so the exit code is 0 and the file list is empty.
    liste({" 1", url("f1.dat"), "LECON1.DAT", " 2", url("f2.dat"), "LECON2.DAT"});
    const QStringList avant = etatproduit();
    const Resultat r = verifier();
    EXPECT_EQ(r.code, 0) << r.erreurs.toStdString();
    EXPECT_EQ(r.sortie, "niveau actuel : 2\nniveau proposé : 2\nfichiers à télécharger : 0\n");
    EXPECT_EQ(r.erreurs, QString());
    EXPECT_EQ(etatproduit(), avant);
}

// The highest level offered is the list's; a list that stops below the
// product's level offers nothing newer; a level that cannot be read or
// recorded is offered by no group.
TEST_F(Verification, NiveauProposeParLaListe)
{
    // Each case gives one group per level, all pointing at f.dat. "-4" or unreadable levels after
    // " 1" leave the proposal at 1, and "1e999" alone gives "aucun". Only the case that holds
    // 99999 expects exit code 10.
    const struct {
        QStringList niveaux;
        QString propose;
    } cas[] = {
        {{" 1"}, "aucun plus récent (la liste s'arrête au niveau 1)"},
        {{" 1", "-4"}, "aucun plus récent (la liste s'arrête au niveau 1)"},
        {{" 1", "99999", "1e999"}, "aucun plus récent (la liste s'arrête au niveau 1)"},
        {{" 1", " 2"}, "2"},
        {{"1e999"}, "aucun"},
    };
    for (const auto& c : cas) {
        QStringList enregs;
        for (const QString& n : c.niveaux)
            enregs << n << url("f.dat") << "F.DAT";
        liste(enregs);
        const Resultat r = verifier();
        SCOPED_TRACE(c.niveaux.join(u',').toStdString());
        EXPECT_EQ(r.code, c.niveaux.contains("99999") ? 10 : 0) << r.erreurs.toStdString();
        EXPECT_TRUE(r.sortie.startsWith("niveau actuel : 2\nniveau proposé : " + c.propose + "\n"))
            << r.sortie.toStdString();
    }
}

// A list file left in the product folder by an earlier run is neither read
// nor touched: the check reads the server's list, in a place of its own.
TEST_F(Verification, LaListeDuProduitNEstPasTouchee)
{
    // A level-9 list left in the product folder would propose 9. The report proposes 3, from the
    // server's list, and the folder's hashes do not change.
    ecrirefichier(chemin("LISTE.MAJ"), fichierenregistrements({"MAJQZ7INTERNET", " 9", url("f9.dat"), "X.DAT"}));
    liste({" 3", url("f3.dat"), "LECON3.DAT"});
    const QStringList avant = etatproduit();
    const Resultat r = verifier();
    EXPECT_EQ(r.code, 10);
    EXPECT_EQ(r.sortie, "niveau actuel : 2\nniveau proposé : 3\nfichiers à télécharger : 1\n3\t" + url("f3.dat")
                            + "\tLECON3.DAT\n");
    EXPECT_EQ(etatproduit(), avant);
}

// Names and addresses come from the network: a control character cannot
// forge a line of the report.
TEST_F(Verification, UnNomHostileNeFabriquePasDeLigne)
{
    // A newline and a tab are hidden in the address, and a newline in the name. Each of them
    // prints as '?', so the group stays on one line with only its own two tabs.
    liste({" 3", url("f3.dat") + "\n4\tfaux", "LECON3.DAT\nniveau actuel : 9"});
    const Resultat r = verifier();
    EXPECT_EQ(r.code, 10);
    EXPECT_EQ(r.sortie, "niveau actuel : 2\nniveau proposé : 3\nfichiers à télécharger : 1\n3\t" + url("f3.dat")
                            + "?4?faux\tLECON3.DAT?niveau actuel : 9\n");
}

TEST_F(Verification, EchecsUn)
{
    struct Cas {
        QString nom;
        std::function<void()> preparer;
        QString ligne;
    };
    // Every case expects exit code 1, its own exact line on stderr, nothing on stdout and an
    // unchanged product folder.
    const std::vector<Cas> cas{
        {"liste absente", [] {}, "Ouverture impossible: Téléchargement impossible\n"},
        {"pas une liste",
         [&] {
             // A header other than the list's own, followed by a single name.
             ecrirefichier(web + "/LISTE.MAJ", fichierenregistrements({"MAJQZ", "A.DAT"}));
         },
         "Actualisation impossible: Pas de fichier téléchargé\n"},
        {"liste vide", [&] { liste({}); }, "Erreur: Erreur lors de l'ouverture du fichier\n"},
        {"paramètres absents", [&] { QFile::remove(chemin("PARANET.LST")); },
         "Lecture impossible: Lecture imposible sur le disque.\n"},
        {"niveau absent", [&] { QFile::rename(chemin("TEMPO.QZS"), chemin("TEMPO.ANCIEN")); },
         "Lecture impossible: Lecture imposible sur le disque.\n"},
        {"niveau illisible",
         [&] {
             QFile::remove(chemin("TEMPO.QZS"));
             // A folder now bears the level file's name, so the name exists but cannot be read as
             // a file.
             QDir().mkpath(chemin("TEMPO.QZS"));
         },
         "Lecture impossible: Lecture imposible sur le disque.\n"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom.toStdString());
        // Each case starts with no list on the server. So "liste absente" needs no preparation,
        // and no case sees the list of the case before it.
        QFile::remove(web + "/LISTE.MAJ");
        c.preparer();
        const QStringList avant = etatproduit();
        const Resultat r = verifier();
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.erreurs, c.ligne);
        EXPECT_EQ(r.sortie, QString());
        EXPECT_EQ(etatproduit(), avant);
    }
}

// --verbose gives the check the reasons the update run gives: a server that
// asks for a password, an https list redirected to plain http.
TEST_F(Verification, VerboseDonneLaRaisonDeLEchec)
{
    QString cert, cle;
    // Without a certificate there is no https server. The redirect case then has an empty address
    // and is reported as a failure in the loop rather than skipped.
    const bool tls = certificat(racine.path(), cert, cle);
    std::unique_ptr<ServeurLocal> securise;
    if (tls) {
        // The same web folder, served over TLS, so its redirect can point at the plain http list.
        securise = std::make_unique<ServeurLocal>(QStringLiteral("serveur_http.py"),
                                                  QStringList{"--dossier", web, "--tls", cert, cle});
        ASSERT_TRUE(securise->pret()) << qPrintable(securise->erreur());
    }
    liste({" 3", url("f3.dat"), "LECON3.DAT"});
    const struct {
        const char* nom;
        QString adresse;
        QString raison; // a pattern
    } cas[] = {
        {"mot de passe demandé", url("prive/LISTE.MAJ"), "échec : .*401.*"},
        {"redirection en clair",
         tls ? securise->url(QStringLiteral("https"), QStringLiteral("/redirige?vers=") + url("LISTE.MAJ")) : QString(),
         "échec : redirection de https vers http refusée \\(.*\\)"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        if (c.adresse.isEmpty()) {
            ADD_FAILURE() << "openssl is needed for an https server";
            continue;
        }
        // Points the product's list address at the case's address.
        ecrireadresse(produit, c.adresse);
        // env sets CURL_CA_BUNDLE to the test certificate so that curl in the program accepts the
        // local TLS server.
        Resultat r = verifier({"/usr/bin/env", "CURL_CA_BUNDLE=" + cert});
        // Without --verbose, only the message.
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.erreurs, QStringLiteral("Ouverture impossible: Téléchargement impossible\n"));
        QStringList commande{"/usr/bin/env",
                             "CURL_CA_BUNDLE=" + cert,
                             QStringLiteral(VELORINE_EXE),
                             "--product-dir",
                             produit,
                             "--unattended",
                             "--check",
                             "--verbose",
                             "--timeout",
                             "5"};
        r = lancerprogramme(commande, 60000);
        EXPECT_EQ(r.code, 1);
        // With --verbose there are three lines: the notice that origin proof is off, the address
        // with the reason, then the same message as without the option.
        QStringList lignes = r.erreurs.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lignes.size(), 3) << r.erreurs.toStdString();
        // Without the publisher's key, the check says first that nothing is proven.
        EXPECT_EQ(lignes.takeFirst(),
                  QStringLiteral("velorine-maj: preuve d'origine: désactivée (aucune clé VELORINE.PUB)"));
        // The reason is whatever follows "velorine-maj: <address>: ", and it must match the case's
        // pattern in full.
        const QString debut = QStringLiteral("velorine-maj: ") + c.adresse + QStringLiteral(": ");
        EXPECT_TRUE(lignes[0].startsWith(debut)) << lignes[0].toStdString();
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(c.raison))
                        .match(lignes[0].mid(debut.size()))
                        .hasMatch())
            << lignes[0].toStdString();
        EXPECT_EQ(lignes[1], QStringLiteral("Ouverture impossible: Téléchargement impossible"));
        EXPECT_EQ(r.sortie, QString());
    }
}

// The check needs no right to write in the product folder.
TEST_F(Verification, ProduitEnLectureSeule)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // Running as another user needs root, so without root or setpriv the test is skipped.
    if (setpriv.isEmpty() || ::geteuid() != 0)
        GTEST_SKIP() << "needs setpriv and root to run as an unprivileged user";
    liste({" 3", url("f3.dat"), "LECON3.DAT"});
    ::chmod(QFile::encodeName(racine.path()).constData(), 0755);
    ::chmod(QFile::encodeName(produit).constData(), 0555);
    const QStringList avant = etatproduit();
    // Runs as uid and gid 65534 with no supplementary groups, so the 0555 mode applies to the
    // program.
    const Resultat r = verifier({setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
    ::chmod(QFile::encodeName(produit).constData(), 0755);
    EXPECT_EQ(r.code, 10) << r.erreurs.toStdString();
    EXPECT_EQ(r.sortie, "niveau actuel : 2\nniveau proposé : 3\nfichiers à télécharger : 1\n3\t" + url("f3.dat")
                            + "\tLECON3.DAT\n");
    // Same report and exit code as with a writable folder, and no file changed.
    EXPECT_EQ(etatproduit(), avant);
}

} // namespace
