// The unattended automatic update (--unattended --auto), end to end: the
// real executable against a loopback HTTP server and a real product folder.

#include "disque.h"
#include "dossiers.h"
#include "impression.h"
#include "processus.h"
#include "produit.h"
#include "serveurs.h"
#include "valgrind.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velorine::test;

namespace {

class SansFenetre : public ::testing::Test {
protected:
    void SetUp() override { preparer(); }

    // A fresh product folder and web folder, and a server for them.
    void preparer()
    {
        serveur.reset();
        racine = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(racine->isValid());
        produit = racine->filePath(QStringLiteral("produit"));
        web = racine->filePath(QStringLiteral("web"));
        ASSERT_TRUE(QDir().mkpath(produit));
        ASSERT_TRUE(QDir().mkpath(web));
        serveur = std::make_unique<ServeurHttp>(web);
        ASSERT_TRUE(serveur->pret()) << qPrintable(serveur->erreur());
        niveau(QStringLiteral(" 2"));
        adresseliste(serveur->url(QStringLiteral("/LISTE.MAJ")));
        for (int n : {3, 4, 5})
            ecrirefichier(web + QStringLiteral("/f%1.dat").arg(n), "Niveau " + QByteArray::number(n));
    }

    QString chemin(const QString& nom) const { return produit + u'/' + nom; }
    void niveau(const QString& texte) { ecrireniveau(produit, texte); }
    void adresseliste(const QString& adresse) { ecrireadresse(produit, adresse); }
    void liste(const QStringList& niveaux)
    {
        QStringList enregs{QStringLiteral("MAJQZ7INTERNET")};
        for (const QString& n : niveaux)
            enregs << n << serveur->url(QStringLiteral("/f%1.dat").arg(n.trimmed()))
                   << QStringLiteral("LECON%1.DAT").arg(n.trimmed());
        ecrirefichier(web + QStringLiteral("/LISTE.MAJ"), fichierenregistrements(enregs));
    }
    // A list of one newer entry, level 3, fetched from adresse.
    void entree(const QString& adresse)
    {
        ecrirefichier(web + QStringLiteral("/LISTE.MAJ"),
                      fichierenregistrements({"MAJQZ7INTERNET", " 3", adresse, "LECON3.DAT"}));
    }
    // Web's files p1.dat to pN.dat ("Fichier 1"...) and a list that brings
    // them all at level 3 as P1.DAT to PN.DAT, each fetched through url (by
    // default from the HTTP server), file i from the path ailleurs[i] if set.
    void listenumerotee(QChar p, int nombre, const std::map<int, QString>& ailleurs = {},
                        std::function<QString(const QString&)> url = {})
    {
        if (!url)
            url = [this](const QString& c) { return serveur->url(c); };
        QStringList enregs{QStringLiteral("MAJQZ7INTERNET")};
        for (int i = 1; i <= nombre; ++i) {
            const QString nom = QStringLiteral("%1%2.dat").arg(p.toLower()).arg(i);
            ecrirefichier(web + u'/' + nom, "Fichier " + QByteArray::number(i));
            const auto autre = ailleurs.find(i);
            enregs << QStringLiteral(" 3") << url(autre != ailleurs.end() ? autre->second : u'/' + nom)
                   << nom.toUpper();
        }
        ecrirefichier(web + QStringLiteral("/LISTE.MAJ"), fichierenregistrements(enregs));
    }
    QByteArray tempo() const { return lirefichier(chemin(QStringLiteral("TEMPO.QZS"))); }

    // Runs velorine-maj --product-dir PRODUIT --unattended --auto ARGUMENTS,
    // through the given prefix (such as setpriv) if any; a run still going
    // after delai milliseconds is killed.
    Resultat lancer(const QStringList& arguments = {}, const QStringList& prefixe = {},
                    const QString& executable = QStringLiteral(VELORINE_EXE), int delai = 120000)
    {
        QStringList tout = prefixe;
        tout << executable << "--product-dir" << produit << "--unattended"
             << "--auto" << arguments;
        return lancerprogramme(tout, delai);
    }

    std::unique_ptr<QTemporaryDir> racine;
    QString produit;
    QString web;
    std::unique_ptr<ServeurHttp> serveur;
};

TEST_F(SansFenetre, UneMiseAJourTermineeSortAvecZero)
{
    liste({" 3", " 5", " 4"});
    const Resultat r = lancer();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.erreurs, QStringLiteral("Actualisation terminée.: Vous disposez maintenant de la version 5\n"));
    EXPECT_EQ(lirefichier(chemin(QStringLiteral("LECON5.DAT"))), QByteArray("Niveau 5"));
    EXPECT_EQ(tempo().mid(23 * 128, 4), QByteArray("\x02\x00 5", 4));
    // The run ends as the window's run does, without closing the window.
    EXPECT_TRUE(QFileInfo::exists(chemin(QStringLiteral("LISTE.MAJ"))));
}

// One session for the whole run: the list and every file come over one
// connection of a server that keeps its connections. With --parallel 1 the
// files come strictly one after the other.
TEST_F(SansFenetre, ToutLeParcoursPasseParUneSeuleConnexion)
{
    serveur = std::make_unique<ServeurHttp>(web, QStringList{"--keepalive"});
    ASSERT_TRUE(serveur->pret()) << qPrintable(serveur->erreur());
    adresseliste(serveur->url(QStringLiteral("/LISTE.MAJ")));
    liste({" 3", " 4", " 5"});
    const Resultat r = lancer({"--parallel", "1"});
    EXPECT_EQ(r.code, 0) << r.erreurs.toStdString();
    EXPECT_EQ(lirefichier(chemin(QStringLiteral("LECON4.DAT"))), QByteArray("Niveau 4"));
    EXPECT_EQ(serveur->journal(),
              (QStringList{"CONNEXION", "GET /LISTE.MAJ", "GET /f3.dat", "GET /f4.dat", "GET /f5.dat"}));
}

// Files fetched ahead: file 3 stalls until the no-progress time-out while
// files 4 to 6 are fetched ahead of it. The run ends exactly as a
// one-at-a-time run: files 1 and 2 in place, nothing after, one message, the
// level unchanged, and no temporary file left.
TEST_F(SansFenetre, UnEchecDuTroisiemeFichierPendantQueLesSuivantsSontDejaArrives)
{
    serveur = std::make_unique<ServeurHttp>(web, QStringList{"--keepalive"});
    ASSERT_TRUE(serveur->pret()) << qPrintable(serveur->erreur());
    adresseliste(serveur->url(QStringLiteral("/LISTE.MAJ")));
    listenumerotee(u'G', 6, {{3, QStringLiteral("/bloque/1000")}});
    const QByteArray avant = tempo();

    const Resultat r = lancer({"--timeout", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.erreurs, QStringLiteral("Mise à jour impossible: Téléchargement impossible\n"));
    EXPECT_EQ(lirefichier(chemin(QStringLiteral("G1.DAT"))), QByteArray("Fichier 1"));
    EXPECT_EQ(lirefichier(chemin(QStringLiteral("G2.DAT"))), QByteArray("Fichier 2"));
    EXPECT_EQ(contenudossier(produit), (QStringList{"G1.DAT", "G2.DAT", "PARANET.LST", "TEMPO.QZS"}));
    EXPECT_EQ(tempo(), avant);
    // Files 4 to 6 had been fetched ahead.
    const QStringList journal = serveur->journal();
    for (int i = 4; i <= 6; ++i)
        EXPECT_TRUE(journal.contains(QStringLiteral("GET /g%1.dat").arg(i))) << journal.join(u' ').toStdString();
}

// A server that drips a file of the list, a byte every two seconds, far
// below the floor rate, does not hold the run: bytes keep coming within
// --timeout (3 s), yet the file fails as a stalled one once the whole
// --timeout has passed below the floor, whether it is new or replaces an
// older one. The product keeps its files and its level, and nothing of what
// dripped is left in it, not even hidden.
TEST_F(SansFenetre, UnFichierAuCompteGouttesEchoueApresLeDelai)
{
    constexpr int borne = 30000;
    for (const bool existant : {false, true}) {
        SCOPED_TRACE(existant ? "fichier remplacé" : "fichier nouveau");
        preparer();
        entree(serveur->url(QStringLiteral("/goutte/1000")));
        if (existant)
            ecrirefichier(chemin(QStringLiteral("LECON3.DAT")), "Niveau 2");
        const QStringList fichiers = contenudossier(produit);
        const QByteArray avant = tempo();

        QElapsedTimer chrono;
        chrono.start();
        const Resultat r = lancer({"--timeout", "3"}, {}, QStringLiteral(VELORINE_EXE), borne);
        ASSERT_TRUE(r.fini) << "still running after " << borne << " ms";
        EXPECT_GE(chrono.elapsed(), 3000);
        EXPECT_LT(chrono.elapsed(), borne);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.erreurs, QStringLiteral("Mise à jour impossible: Téléchargement impossible\n"));
        EXPECT_TRUE(serveur->journal().contains(QStringLiteral("GET /goutte/1000")))
            << serveur->journal().join(u' ').toStdString();
        EXPECT_EQ(tempo(), avant);
        EXPECT_EQ(contenudossier(produit), fichiers);
        if (existant) {
            EXPECT_EQ(lirefichier(chemin(QStringLiteral("LECON3.DAT"))), QByteArray("Niveau 2"));
        }
    }
}

// An FTP server that takes one connection at a time refuses the fetches
// ahead: the run never fails for it, the files come one at a time.
TEST_F(SansFenetre, UnServeurQuiRefuseLesConnexionsEnPlusEstServiUnFichierALaFois)
{
    ServeurFtp ftp(web, {"--max-par-ip", "1"});
    ASSERT_TRUE(ftp.pret()) << qPrintable(ftp.erreur());
    listenumerotee(u'H', 5, {}, [&](const QString& c) { return ftp.url(c); });
    const Resultat r = lancer();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.erreurs, QStringLiteral("Actualisation terminée.: Vous disposez maintenant de la version 3\n"));
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(lirefichier(chemin(QStringLiteral("H%1.DAT").arg(i))), "Fichier " + QByteArray::number(i));
}

// --verbose adds one line a transfer for the administrator, before the
// messages it leads to; the messages themselves are unchanged.
TEST_F(SansFenetre, VerboseRaconteChaqueTransfertSurLaSortieDErreur)
{
    serveur = std::make_unique<ServeurHttp>(web, QStringList{"--keepalive"});
    ASSERT_TRUE(serveur->pret()) << qPrintable(serveur->erreur());
    adresseliste(serveur->url(QStringLiteral("/LISTE.MAJ")));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(serveur->port());
    ecrirefichier(
        web + QStringLiteral("/LISTE.MAJ"),
        fichierenregistrements({"MAJQZ7INTERNET", " 3", base + "/f3.dat", "LECON3.DAT", " 4",
                                "http://eleve:secret@127.0.0.1:" + QString::number(serveur->port()) + "/absent.dat",
                                "LECON4.DAT"}));
    const Resultat r = lancer({"--verbose", "--parallel", "1"});
    EXPECT_EQ(r.code, 1);
    QStringList lignes = r.erreurs.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lignes.size(), 5) << r.erreurs.toStdString();
    // Without the publisher's key, the run says first that nothing is proven.
    EXPECT_EQ(lignes.takeFirst(),
              QStringLiteral("velorine-maj: preuve d'origine: désactivée (aucune clé VELORINE.PUB)"));
    const auto verifier = [](const QString& ligne, const QString& motif) {
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(motif)).match(ligne).hasMatch())
            << ligne.toStdString();
    };
    const QString p = QRegularExpression::escape(base);
    verifier(lignes[0],
             "velorine-maj: " + p + "/LISTE\\.MAJ: HTTP/1\\.1 200, 896 octets, [0-9.]+ s, nouvelle connexion");
    verifier(lignes[1], "velorine-maj: " + p + "/f3\\.dat: HTTP/1\\.1 200, 8 octets, [0-9.]+ s, connexion réutilisée");
    // The password stays out of the log; libcurl's reason is given.
    verifier(lignes[2],
             "velorine-maj: http://eleve@127\\.0\\.0\\.1:[0-9]+/absent\\.dat: échec : .*404.* \\(HTTP/1\\.1 404, "
             "0 octets, [0-9.]+ s, connexion réutilisée\\)");
    EXPECT_EQ(lignes[3], QStringLiteral("Mise à jour impossible: Téléchargement impossible"));
}

// Over FTP a fetch opens its own data connection: a fetch that reuses the
// control connection (one login for the run) says so.
TEST_F(SansFenetre, VerboseDitQuandUneConnexionFtpEstReutilisee)
{
    ServeurFtp ftp(web);
    ASSERT_TRUE(ftp.pret()) << qPrintable(ftp.erreur());
    listenumerotee(u'R', 3, {}, [&](const QString& c) { return ftp.url(c); });
    const Resultat r = lancer({"--verbose", "--parallel", "1"});
    EXPECT_EQ(r.code, 0) << r.erreurs.toStdString();
    QStringList lignes = r.erreurs.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lignes.size(), 6) << r.erreurs.toStdString();
    EXPECT_EQ(lignes.takeFirst(),
              QStringLiteral("velorine-maj: preuve d'origine: désactivée (aucune clé VELORINE.PUB)"));
    EXPECT_TRUE(lignes[1].startsWith(ftp.url(QStringLiteral("/r1.dat")).prepend("velorine-maj: ")));
    EXPECT_TRUE(lignes[1].endsWith(u", nouvelle connexion")) << lignes[1].toStdString();
    for (int i = 2; i <= 3; ++i)
        EXPECT_TRUE(lignes[i].endsWith(u", connexion réutilisée")) << lignes[i].toStdString();
}

// Each file's data reaches the disk before its rename; the folders' entries
// are made durable once a folder, after the last file and before the level
// is written. Seen through the system calls of a real run.
TEST_F(SansFenetre, ChaqueFichierEstSurLeDisqueAvantSonRenommageEtChaqueDossierUneFoisAvantLeNiveau)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    ASSERT_TRUE(QDir(produit).mkdir(QStringLiteral("DONNEES")));
    QStringList enregs{QStringLiteral("MAJQZ7INTERNET")};
    const QStringList noms{"LECON3.DAT", "DONNEES\\SONS3.DAT", "LECON4.DAT", "DONNEES\\SONS4.DAT", "LECON5.DAT"};
    for (const QString& nom : noms)
        enregs << QStringLiteral(" 3") << serveur->url(QStringLiteral("/f3.dat")) << nom;
    ecrirefichier(web + QStringLiteral("/LISTE.MAJ"), fichierenregistrements(enregs));

    const QString trace = racine->filePath(QStringLiteral("trace"));
    const Resultat r = lancer({}, {strace, "-f", "-qq", "-y", "-o", trace, "-e",
                                   "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2,openat"});
    if (r.code != 0 && r.erreurs.contains(u"ptrace"))
        GTEST_SKIP() << "strace cannot trace here: " << r.erreurs.toStdString();
    ASSERT_EQ(r.code, 0) << r.erreurs.toStdString();
    EXPECT_EQ(lirefichier(chemin(QStringLiteral("DONNEES/SONS4.DAT"))), QByteArray("Niveau 3"));

    const QString donnees = chemin(QStringLiteral("DONNEES"));
    int syncsfichier = 0; // files synced and not yet renamed into the product
    int renommes = 0;     // product files put in place
    QStringList syncsdossier;
    bool niveauapres = false;
    for (const QString& ligne : QString::fromUtf8(lirefichier(trace)).split(u'\n')) {
        const bool syncdossier = ligne.contains(u"fsync(")
                                 && (ligne.contains(u'<' + produit + u'>') || ligne.contains(u'<' + donnees + u'>'));
        if (syncdossier) {
            EXPECT_EQ(renommes, noms.size()) << "a folder synced before the last file: " << ligne.toStdString();
            syncsdossier << ligne.section(u'<', 1).section(u'>', 0, 0);
        } else if (ligne.contains(u"fsync(") || ligne.contains(u"fdatasync(")) {
            ++syncsfichier;
        } else if (ligne.contains(u"syncfs(") && ligne.contains(u"= 0")) {
            // A batch's files synced together: all those received.
            syncsfichier = static_cast<int>(noms.size()) - renommes;
        } else if (ligne.contains(u"rename") && ligne.contains(u"= 0") && !ligne.contains(u"LISTE.MAJ")) {
            EXPECT_GE(syncsfichier, 1) << "renamed before its data was synced: " << ligne.toStdString();
            syncsfichier = std::max(syncsfichier - 1, 0);
            ++renommes;
        } else if (ligne.contains(u"openat(") && ligne.contains(u"TEMPO.QZS") && ligne.contains(u"O_RDWR")) {
            niveauapres = syncsdossier.size() == 2;
        }
    }
    EXPECT_EQ(renommes, noms.size());
    syncsdossier.sort();
    EXPECT_EQ(syncsdossier, (QStringList{produit, donnees}));
    EXPECT_TRUE(niveauapres) << "the level was written before the folders were synced";
}

TEST_F(SansFenetre, UnProduitAJourSortAvecZero)
{
    liste({" 1", " 2"});
    const QByteArray avant = tempo();
    const Resultat r = lancer();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.erreurs, QStringLiteral("Pas d'actualisation: Vous disposez déjà de la dernière version en date.\n"));
    EXPECT_EQ(tempo(), avant);
}

TEST_F(SansFenetre, LesEchecsSortentAvecUnEtFermentLaFenetre)
{
    struct Cas {
        QString nom;
        std::function<void()> preparer;
        QStringList arguments;
        QString ligne;
    };
    const std::vector<Cas> cas{
        {"fichier absent",
         [&] {
             liste({" 3"});
             QFile::remove(web + "/f3.dat");
         },
         {},
         "Mise à jour impossible: Téléchargement impossible\n"},
        {"liste absente", [] {}, {}, "Ouverture impossible: Téléchargement impossible\n"},
        {"liste vide", [&] { liste({}); }, {}, "Erreur: Erreur lors de l'ouverture du fichier\n"},
        {"pas une liste",
         [&] { ecrirefichier(web + "/LISTE.MAJ", "<html>Not here</html>"); },
         {},
         "Actualisation impossible: Pas de fichier téléchargé\n"},
        {"serveur muet",
         [&] { adresseliste(serveur->url("/muet")); },
         {"--timeout", "1"},
         "Ouverture impossible: Téléchargement impossible\n"},
        {"paramètres illisibles",
         [&] {
             QFile::remove(chemin("PARANET.LST"));
             QDir().mkpath(chemin("PARANET.LST"));
         },
         {},
         "Lecture impossible: Lecture imposible sur le disque.\n"},
        // A 302 without a Location brings its own HTML page, not the file.
        {"redirection sans destination",
         [&] { entree(serveur->url("/erreur/302")); },
         {},
         "Mise à jour impossible: Téléchargement impossible\n"},
        {"pas modifié",
         [&] { entree(serveur->url("/erreur/304")); },
         {},
         "Mise à jour impossible: Téléchargement impossible\n"},
        // A downloaded list may not read the machine's own files.
        {"fichier local dans la liste",
         [&] { entree(QUrl::fromLocalFile(web + "/f3.dat").toString()); },
         {},
         "Mise à jour impossible: Téléchargement impossible\n"},
        {"fichier local en majuscules",
         [&] { entree("FILE://" + web + "/f3.dat"); },
         {},
         "Mise à jour impossible: Téléchargement impossible\n"},
        // Opening a FIFO would wait for a writer for ever.
        {"liste dans un tube",
         [&] {
             ASSERT_EQ(::mkfifo(QFile::encodeName(web + "/tube").constData(), 0600), 0);
             adresseliste(QUrl::fromLocalFile(web + "/tube").toString());
         },
         {"--timeout", "1"},
         "Ouverture impossible: Téléchargement impossible\n"},
        {"liste sur un périphérique",
         [&] { adresseliste("file:///dev/zero"); },
         {"--timeout", "1"},
         "Ouverture impossible: Téléchargement impossible\n"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom.toStdString());
        preparer();
        c.preparer();
        const QByteArray avant = tempo();
        const Resultat r = lancer(c.arguments);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.erreurs, c.ligne);
        EXPECT_EQ(tempo(), avant);
        EXPECT_FALSE(QFileInfo::exists(chemin(QStringLiteral("LISTE.MAJ"))));
        EXPECT_FALSE(QFileInfo::exists(chemin(QStringLiteral("LECON3.DAT"))));
    }
}

// The list address is kept as the administrator typed it: blanks around it
// are dropped when it is fetched, as a browser drops them.
TEST_F(SansFenetre, LesBlancsAutourDeLAdresseDeLaListeSontOtes)
{
    liste({" 3"});
    for (const QString& adresse : {QStringLiteral(" ") + serveur->url(QStringLiteral("/LISTE.MAJ")),
                                   serveur->url(QStringLiteral("/LISTE.MAJ")) + QStringLiteral("  ")}) {
        SCOPED_TRACE(adresse.toStdString());
        adresseliste(adresse);
        niveau(QStringLiteral(" 2"));
        const Resultat r = lancer();
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.erreurs, QStringLiteral("Actualisation terminée.: Vous disposez maintenant de la version 3\n"));
    }
    EXPECT_EQ(serveur->journal(), (QStringList{"GET /LISTE.MAJ", "GET /f3.dat", "GET /LISTE.MAJ", "GET /f3.dat"}));
}

// A run killed in the middle of a fetch may leave a named temporary file
// (on file systems without unnamed ones): the next run removes it.
TEST_F(SansFenetre, LesTemporairesDUneExecutionTueeSontEnleves)
{
    liste({" 3"});
    const pid_t mort = ::fork();
    if (mort == 0)
        ::_exit(0);
    ::waitpid(mort, nullptr, 0);
    const QString reste = QStringLiteral(".velorine-maj.%1.0").arg(mort);
    ecrirefichier(chemin(reste), QByteArray(1 << 20, 'x'));
    const Resultat r = lancer();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(contenudossier(produit), (QStringList{"LECON3.DAT", "LISTE.MAJ", "PARANET.LST", "TEMPO.QZS"}));
}

// Symbolic links in the product folder (which others may write) never lead
// a write outside it: the data files are not opened through a link, nor
// created through a dangling one, and no name of a list passes through a
// folder link.
TEST_F(SansFenetre, LesLiensDuProduitNeMenentJamaisUneEcritureDehors)
{
    struct Cas {
        QString nom;
        std::function<void()> preparer;
        QString ligne;
    };
    QTemporaryDir dehors;
    const QString secret = dehors.filePath(QStringLiteral("secret"));
    const auto lier = [&](const QString& vers, const QString& nom) {
        QFile::remove(chemin(nom));
        ASSERT_EQ(::symlink(QFile::encodeName(vers).constData(), QFile::encodeName(chemin(nom)).constData()), 0);
    };
    const QString lecture = QStringLiteral("Lecture impossible: Lecture imposible sur le disque.\n");
    const std::vector<Cas> cas{
        {"réglages liés à un fichier du dehors",
         [&] {
             liste({" 3"});
             lier(secret, "TEMPO.QZS");
         },
         lecture},
        {"réglages liés dans le vide",
         [&] {
             liste({" 3"});
             lier(dehors.filePath("nouveau"), "TEMPO.QZS");
         },
         lecture},
        {"paramètres liés dans le vide",
         [&] {
             liste({" 3"});
             lier(dehors.filePath("nouveau"), "PARANET.LST");
         },
         lecture},
        {"dossier lié",
         [&] {
             lier(dehors.path(), "LIENDIR");
             ecrirefichier(web + "/LISTE.MAJ",
                           fichierenregistrements({"MAJQZ7INTERNET", " 3", serveur->url("/f3.dat"), "LIENDIR\\x.DAT"}));
         },
         "Mise à jour impossible: Ecriture sur disque impossible\n"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom.toStdString());
        preparer();
        ecrirefichier(secret, fichierenregistrements(QStringList(24, QStringLiteral("secret"))));
        QFile::remove(dehors.filePath(QStringLiteral("nouveau")));
        c.preparer();
        const Resultat r = lancer();
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.erreurs, c.ligne);
        EXPECT_EQ(contenudossier(dehors.path()), QStringList{"secret"});
        EXPECT_EQ(lirefichier(secret), fichierenregistrements(QStringList(24, QStringLiteral("secret"))));
    }
}

// Under a file size limit (ulimit -f) a fetch past it fails like a full
// disk, with the message, instead of killing the run.
TEST_F(SansFenetre, UneLimiteDeTailleEchoueCommeUnDisquePlein)
{
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty())
        GTEST_SKIP() << "bash is not installed";
    entree(serveur->url(QStringLiteral("/gros/300000")));
    const QByteArray avant = tempo();
    const Resultat r = lancer({}, {bash, "-c", "ulimit -f 100; exec \"$0\" \"$@\""});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.erreurs, QStringLiteral("Mise à jour impossible: Ecriture sur disque impossible\n"));
    EXPECT_EQ(tempo(), avant);
    EXPECT_EQ(contenudossier(produit), (QStringList{"PARANET.LST", "TEMPO.QZS"}));
}

// The disk fails under the updater (strace injects EIO): into every flush,
// so the list itself cannot be put in place; or into every positioned
// write, so the files arrive but the level cannot be recorded. Each is told
// as a writing failure, and nothing is half-written.
TEST_F(SansFenetre, LesPannesDeDisqueInjecteesSontDesEchecsDEcriture)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const struct {
        const char* appel;
        QString ligne;
        QByteArray lecon;
        QStringList contenu;
    } cas[] = {
        {"fsync",
         QStringLiteral("Ouverture impossible: Ecriture sur dique impossible\n"),
         "ancien",
         {"LECON3.DAT", "PARANET.LST", "TEMPO.QZS"}},
        {"pwrite64",
         QStringLiteral("Mise à jour impossible: Ecriture sur disque impossible\n"),
         "Niveau 3",
         {"LECON3.DAT", "PARANET.LST", "TEMPO.QZS"}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.appel);
        preparer();
        liste({" 3"});
        ecrirefichier(chemin(QStringLiteral("LECON3.DAT")), "ancien");
        const QByteArray avant = tempo();
        const QString appel = QString::fromLatin1(c.appel);
        // LeakSanitizer cannot run under ptrace: a sanitized build is traced
        // without it.
        const QString asan = QString::fromLocal8Bit(qgetenv("ASAN_OPTIONS"));
        const Resultat r =
            lancer({}, {QStringLiteral("env"), "ASAN_OPTIONS=" + asan + ":detect_leaks=0", strace, "-f", "-qq", "-o",
                        "/dev/null", "-e", "trace=" + appel, "-e", "inject=" + appel + ":error=EIO"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.erreurs, c.ligne);
        EXPECT_EQ(tempo(), avant);
        EXPECT_EQ(lirefichier(chemin(QStringLiteral("LECON3.DAT"))), c.lecon);
        EXPECT_EQ(contenudossier(produit), c.contenu);
    }
}

// An unattended automatic update loses no memory: valgrind's leak check.
TEST_F(SansFenetre, UneMiseAJourNePerdAucuneMemoire)
{
    QString raison;
    const QStringList valgrind = prefixevalgrind(raison);
    if (valgrind.isEmpty())
        GTEST_SKIP() << qPrintable(raison);
    liste({" 3", " 4"});
    const Resultat r = lancer({}, valgrind);
    EXPECT_EQ(r.code, 0) << r.erreurs.toStdString();
    EXPECT_TRUE(
        r.erreurs.endsWith(QStringLiteral("Actualisation terminée.: Vous disposez maintenant de la version 4\n")))
        << r.erreurs.toStdString();
    EXPECT_EQ(lirefichier(chemin(QStringLiteral("LECON4.DAT"))), QByteArray("Niveau 4"));
}

// A body without a length stops before it would fill the product's disk:
// a tmpfs of 1 MiB, and a body of nearly as much.
TEST_F(SansFenetre, UnCorpsSansLongueurNeRemplitJamaisLeDisque)
{
    DisqueMinuscule disque(produit, QStringLiteral("1m"));
    if (!disque.pret())
        GTEST_SKIP() << qPrintable(disque.raison());
    niveau(QStringLiteral(" 2"));
    adresseliste(serveur->url(QStringLiteral("/LISTE.MAJ")));
    entree(serveur->url(QStringLiteral("/sanslongueur/1010000")));
    const QByteArray avant = tempo();
    const Resultat r = lancer();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.erreurs, QStringLiteral("Mise à jour impossible: Ecriture sur disque impossible\n"));
    EXPECT_EQ(tempo(), avant);
    EXPECT_EQ(contenudossier(produit), (QStringList{"PARANET.LST", "TEMPO.QZS"}));
}

// A settings file the user may not write: every file is written, then the
// level cannot be recorded. The updater runs as an unprivileged user, so
// that the permission really applies.
TEST_F(SansFenetre, UnFichierDeReglagesEnLectureSeuleGardeLAncienNiveau)
{
    liste({" 3", " 4"});
    const QString tempochemin = chemin(QStringLiteral("TEMPO.QZS"));
    QStringList prefixe;
    QString executable = QStringLiteral(VELORINE_EXE);
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            GTEST_SKIP() << "setpriv is not installed";
        prefixe = QStringList{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The unprivileged user may write in the product folder, not the
        // file. It runs a copy of the updater, as the build tree may lie
        // where it cannot go.
        ASSERT_EQ(::chmod(QFile::encodeName(racine->path()).constData(), 0755), 0);
        executable = racine->filePath(QStringLiteral("velorine-maj"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELORINE_EXE), executable));
        ASSERT_EQ(::chmod(QFile::encodeName(executable).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(produit).constData(), 0777), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(tempochemin).constData(), 0644), 0);
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(tempochemin).constData(), 0444), 0);
    }
    const QByteArray avant = tempo();
    const Resultat r = lancer({}, prefixe, executable);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.erreurs, QStringLiteral("Mise à jour impossible: Ecriture sur disque impossible\n"));
    EXPECT_EQ(lirefichier(chemin(QStringLiteral("LECON3.DAT"))), QByteArray("Niveau 3"));
    EXPECT_EQ(lirefichier(chemin(QStringLiteral("LECON4.DAT"))), QByteArray("Niveau 4"));
    EXPECT_EQ(tempo(), avant);

    // --verbose names the settings file and the system's reason.
    const Resultat v = lancer({"--verbose"}, prefixe, executable);
    EXPECT_EQ(v.code, 1);
    EXPECT_TRUE(v.erreurs.endsWith("velorine-maj: écriture de " + tempochemin
                                   + " refusée: Permission denied\nMise à jour impossible: Ecriture sur disque "
                                     "impossible\n"))
        << v.erreurs.toStdString();
    EXPECT_EQ(tempo(), avant);
}

// Files this user may not write are not replaced, though the product folder
// itself is open to the user: a product file stops the run as a writing
// failure, the update list as the list's writing failure. The level stays.
TEST_F(SansFenetre, LesFichiersProtegesNeSontPasRemplaces)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the files to another user";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv is not installed";
    const QStringList prefixe{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    ASSERT_EQ(::chmod(QFile::encodeName(racine->path()).constData(), 0755), 0);
    const QString executable = racine->filePath(QStringLiteral("velorine-maj"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELORINE_EXE), executable));
    ASSERT_EQ(::chmod(QFile::encodeName(executable).constData(), 0755), 0);

    const struct {
        const char* fichier;
        const char* message;
    } cas[] = {
        {"LECON4.DAT", "Mise à jour impossible: Ecriture sur disque impossible\n"},
        {"LISTE.MAJ", "Ouverture impossible: Ecriture sur dique impossible\n"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.fichier);
        liste({" 3", " 4"});
        QFile::remove(chemin(QStringLiteral("LECON3.DAT")));
        ASSERT_EQ(::chmod(QFile::encodeName(produit).constData(), 0777), 0);
        for (const char* nom : {"TEMPO.QZS", "PARANET.LST"})
            ASSERT_EQ(::chown(QFile::encodeName(chemin(QLatin1String(nom))).constData(), 65534, 65534), 0);
        const QString protege = chemin(QLatin1String(c.fichier));
        ecrirefichier(protege, "ancien");
        ASSERT_EQ(::chmod(QFile::encodeName(protege).constData(), 0444), 0);
        ASSERT_EQ(::chown(QFile::encodeName(protege).constData(), 65534, 65534), 0);
        const QByteArray avant = tempo();

        const Resultat r = lancer({}, prefixe, executable);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.erreurs, QString::fromUtf8(c.message));
        EXPECT_EQ(tempo(), avant);
        if (QLatin1String(c.fichier) == QLatin1String("LECON4.DAT")) {
            EXPECT_EQ(lirefichier(protege), QByteArray("ancien"));
            EXPECT_EQ(lirefichier(chemin(QStringLiteral("LECON3.DAT"))), QByteArray("Niveau 3"));
        } else {
            // The window's closing deletes the list it could not replace.
            EXPECT_FALSE(QFileInfo::exists(chemin(QStringLiteral("LECON3.DAT"))));
        }
        QFile::remove(protege);
    }
}

} // namespace

// The files received wait in a batch and are put in place together: one
// flush of the file system, then each renamed in list order. A failure at
// the n-th file of the batch leaves the product as a run putting each file
// in place at once would: the files before it in place, it and those after
// it as they were, the level unchanged, one message, no temporary file
// left. The disk's failure is injected (strace) into the n-th rename of a
// product file, or into the batch's sync and then the n-th file's own
// flush (the list's rename and flush come first).
TEST_F(SansFenetre, UnEchecAuNiemeFichierDUnLotLaisseLeProduitCommeUnFichierALaFois)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    constexpr int nombre = 6;
    const QString asan = QString::fromLocal8Bit(qgetenv("ASAN_OPTIONS"));
    for (const char* appel : {"renameat", "fsync"}) {
        for (const int n : {1, 4, nombre}) {
            SCOPED_TRACE(QStringLiteral("%1, n = %2").arg(appel).arg(n).toStdString());
            preparer();
            listenumerotee(u'G', nombre);
            for (int i = 1; i <= nombre; ++i)
                ecrirefichier(chemin(QStringLiteral("G%1.DAT").arg(i)), "ancien " + QByteArray::number(i));
            const QByteArray avant = tempo();
            const QString quand = QStringLiteral(":error=EIO:when=%1").arg(n + 1);
            const QStringList injection =
                QLatin1String(appel) == QLatin1String("renameat")
                    ? QStringList{"-e", "trace=renameat", "-e", "inject=renameat" + quand}
                    : QStringList{"-e", "trace=fsync,syncfs",  "-e", "inject=syncfs:error=EIO",
                                  "-e", "inject=fsync" + quand};
            const Resultat r = lancer({}, QStringList{QStringLiteral("env"), "ASAN_OPTIONS=" + asan + ":detect_leaks=0",
                                                      strace, "-f", "-qq", "-o", "/dev/null"}
                                              + injection);
            if (r.code != 0 && r.erreurs.contains(u"ptrace"))
                GTEST_SKIP() << "strace cannot trace here: " << r.erreurs.toStdString();
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.erreurs, QStringLiteral("Mise à jour impossible: Ecriture sur disque impossible\n"));
            EXPECT_EQ(tempo(), avant);
            for (int i = 1; i <= nombre; ++i)
                EXPECT_EQ(lirefichier(chemin(QStringLiteral("G%1.DAT").arg(i))),
                          (i < n ? "Fichier " : "ancien ") + QByteArray::number(i))
                    << i;
            // And PARANET.LST, TEMPO.QZS: the list goes with the window.
            EXPECT_EQ(contenudossier(produit).size(), nombre + 2);
        }
    }
}

// A fetch that fails after files are waiting in the batch: those files go in
// place first, then the failure is told, as a run putting each file in
// place at once would have left them.
TEST_F(SansFenetre, UnEchecDeTelechargementPlaceDAbordLesFichiersQuiAttendent)
{
    listenumerotee(u'G', 5, {{4, QStringLiteral("/absent.dat")}});
    for (int i = 1; i <= 5; ++i)
        ecrirefichier(chemin(QStringLiteral("G%1.DAT").arg(i)), "ancien " + QByteArray::number(i));
    const QByteArray avant = tempo();
    const Resultat r = lancer();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.erreurs, QStringLiteral("Mise à jour impossible: Téléchargement impossible\n"));
    EXPECT_EQ(tempo(), avant);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(lirefichier(chemin(QStringLiteral("G%1.DAT").arg(i))),
                  (i < 4 ? "Fichier " : "ancien ") + QByteArray::number(i))
            << i;
    EXPECT_EQ(contenudossier(produit).size(), 5 + 2);
}

// The run's clean-up lists the product's folders once and tells which
// targets keep a partial file from an earlier run: with none, no file is
// looked up for one (before: a dozen system calls a file).
TEST_F(SansFenetre, SansFichierPartielAucunNEstCherche)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    liste({" 3", " 4", " 5"});
    const QString trace = racine->filePath(QStringLiteral("trace"));
    const Resultat r = lancer({}, {strace, "-f", "-qq", "-o", trace, "-e", "trace=%file"});
    if (r.code != 0 && r.erreurs.contains(u"ptrace"))
        GTEST_SKIP() << "strace cannot trace here: " << r.erreurs.toStdString();
    ASSERT_EQ(r.code, 0) << r.erreurs.toStdString();
    EXPECT_EQ(lirefichier(chemin(QStringLiteral("LECON5.DAT"))), QByteArray("Niveau 5"));
    const QString appels = QString::fromUtf8(lirefichier(trace));
    EXPECT_FALSE(appels.contains(QStringLiteral("velorine-partiel"))) << appels.toStdString();
}
