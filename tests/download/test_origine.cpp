// Proof of origin in the update run: the publisher's key in the product
// folder, the list's manifest and signature made by the real minisign and
// served with the list by a loopback HTTP server to the real transfer engine
// (by the in-memory transfer for the tables of refused proofs), real files,
// and the real executable for what an unattended run prints.

#include "bancfeuille.h"
#include "impression.h"
#include "processus.h"
#include "download/origine.h"
#include "records/configuration.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace velorine;
using namespace velorine::test;

namespace {

QByteArray sha256(const QByteArray& contenu)
{
    return QCryptographicHash::hash(contenu, QCryptographicHash::Sha256).toHex();
}

const QString listerefusee = QStringLiteral("Ouverture impossible|Téléchargement impossible");
const QString fichierrefuse = QStringLiteral("Mise à jour impossible|Téléchargement impossible");

// Two key pairs made once by minisign for the whole program: "a" is the
// publisher's, "b" another's.
class Cles {
public:
    static Cles& instance()
    {
        static Cles c;
        return c;
    }
    bool pretes() const { return pretes_; }
    QString publique(const QString& nom) const { return d_.filePath(nom + ".pub"); }
    QString secrete(const QString& nom) const { return d_.filePath(nom + ".key"); }

private:
    Cles()
    {
        if (QStandardPaths::findExecutable("minisign").isEmpty())
            return;
        pretes_ = true;
        for (const char* nom : {"a", "b"}) {
            if (executer("minisign", {"-G", "-W", "-p", publique(nom), "-s", secrete(nom)}) != 0)
                pretes_ = false;
        }
    }
    QTemporaryDir d_;
    bool pretes_ = false;
};

// The bench with a product folder holding the publisher's key, and a web
// folder with a list of levels 3 and 4 (f3.dat and f4.dat stored as
// LECON3.DAT and LECON4.DAT), its manifest and its signature.
struct Banc : BancFeuille {
    explicit Banc(Reseau r = Reseau::Boucle) : BancFeuille(r)
    {
        for (int n : {3, 4, 5})
            ecrirefichier(web + QStringLiteral("/f%1.dat").arg(n), contenu(n));
        QFile::copy(Cles::instance().publique("a"), chemin("VELORINE.PUB"));
        liste(groupes({3, 4}));
    }

    QStringList groupes(const QList<int>& niveaux) const
    {
        QStringList entrees;
        for (int n : niveaux)
            entrees << QStringLiteral(" %1").arg(n) << url(QStringLiteral("/f%1.dat").arg(n))
                    << QStringLiteral("LECON%1.DAT").arg(n);
        return entrees;
    }

    // The manifest of the served list: the list's sum, then one line per
    // name given (the name as written, the sum of the content given).
    QByteArray manifeste(const QList<std::pair<QString, QByteArray>>& fichiers,
                         const QString& listesignee = QStringLiteral("LISTE.MAJ")) const
    {
        QByteArray m = sha256(lirefichier(surweb(listesignee))) + "  LISTE.MAJ\n";
        for (const auto& [nom, octets] : fichiers)
            m += sha256(octets) + "  " + nom.toUtf8() + "\n";
        return m;
    }
    QByteArray manifeste34() const { return manifeste({{"LECON3.DAT", contenu(3)}, {"LECON4.DAT", contenu(4)}}); }
    // Writes LISTE.MAJ.sha256 and signs it with the key cle.
    void signer(const QByteArray& m, const QString& cle = QStringLiteral("a"))
    {
        ecrirefichier(surweb("LISTE.MAJ.sha256"), m);
        QFile::remove(surweb("LISTE.MAJ.sha256.minisig"));
        QString sortie;
        EXPECT_EQ(executer("minisign",
                           {"-S", "-s", Cles::instance().secrete(cle), "-m", surweb("LISTE.MAJ.sha256"), "-t",
                            "produit=velorine version=1 expire=2999-12-31"},
                           &sortie),
                  0)
            << sortie.toStdString();
    }

    // The requests received, in order.
    QStringList demandes() const
    {
        QStringList r;
        for (const QString& l : journal()) {
            if (l.startsWith(u"GET "))
                r << l;
        }
        return r;
    }
};

// The tests that sign lists: skipped where minisign is absent.
class AvecCles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Cles::instance().pretes())
            GTEST_SKIP() << "minisign absent (paquet Debian minisign) : signatures impossibles à produire";
    }
};
class OrigineRefusee : public AvecCles {};
class OrigineMiroir : public AvecCles {};
class OrigineConfiguree : public AvecCles {};
class OrigineEngagement : public AvecCles {};

// The list served by the in-memory transfer: these tests check the steps'
// order and messages, not the engine.
class Origine : public AvecCles {
protected:
    explicit Origine(Reseau reseau = Reseau::Memoire) : reseau_(reseau) {}
    void SetUp() override
    {
        AvecCles::SetUp();
        if (IsSkipped())
            return;
        b = std::make_unique<Banc>(reseau_);
        ASSERT_TRUE(b->pret()) << qPrintable(b->erreurserveur());
    }
    std::unique_ptr<Banc> b;

private:
    Reseau reseau_;
};

const QStringList demandessignees{"GET /LISTE.MAJ", "GET /LISTE.MAJ.sha256", "GET /LISTE.MAJ.sha256.minisig",
                                  "GET /f3.dat", "GET /f4.dat"};

TEST_F(Origine, UneListeSigneeEtSesFichiersSontMisEnPlace)
{
    b->signer(b->manifeste34());
    EXPECT_TRUE(b->activer());
    EXPECT_EQ(lignes(b->faux.dialogues.boites),
              QStringList{"Actualisation terminée.|Vous disposez maintenant de la version 4"});
    EXPECT_EQ(b->demandes(), demandessignees);
    EXPECT_EQ(lirefichier(b->chemin("LECON3.DAT")), Banc::contenu(3));
    EXPECT_EQ(lirefichier(b->chemin("LECON4.DAT")), Banc::contenu(4));
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 4"));
    EXPECT_EQ(b->vue.legendes, (QStringList{"Transfert du fichier 1 / 2", "Transfert du fichier 2 / 2"}));
}

// The manifest names a file as sha256sum wrote it, in the publisher's
// folder: another letter case, "/" for "\".
TEST_F(Origine, LeManifesteNommeLesFichiersSansEgardALaCasseNiAuSeparateur)
{
    QDir().mkpath(b->chemin("Donnees"));
    b->liste({" 3", b->url("/f3.dat"), "DONNEES\\Sons.dat"});
    b->signer(b->manifeste({{"donnees/SONS.DAT", Banc::contenu(3)}}));
    EXPECT_TRUE(b->activer());
    EXPECT_EQ(lirefichier(b->chemin("Donnees/Sons.dat")), Banc::contenu(3));
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 3"));
}

// Without the key file, the run is today's: nothing more is asked, even of
// a server that serves a manifest which would refuse the files.
TEST_F(Origine, SansCleRienNEstDemandeEnPlus)
{
    QFile::remove(b->chemin("VELORINE.PUB"));
    b->signer(b->manifeste({{"LECON3.DAT", "autre chose"}}));
    EXPECT_TRUE(b->activer());
    EXPECT_EQ(b->demandes(), (QStringList{"GET /LISTE.MAJ", "GET /f3.dat", "GET /f4.dat"}));
    EXPECT_EQ(lirefichier(b->chemin("LECON3.DAT")), Banc::contenu(3));
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 4"));
}

// Every way the proof can fail stops the run with the download failure:
// the level unchanged, no file of the list in place (or, for the second
// file, only the first, which was checked), and the list itself never put
// in place when it is the list's proof that failed.
TEST_F(OrigineRefusee, ChaqueFauteArreteLaMiseAJour)
{
    struct Cas {
        const char* nom;
        std::function<void(Banc&)> preparer; // after the good signature
        QString boite;
        QStringList demandes;     // the files' requests, after the list's three
        QStringList enplace = {}; // files of the list in place after the run
    };
    const std::vector<Cas> cas{
        {"fichier modifié",
         [](Banc& b) { ecrirefichier(b.surweb("f3.dat"), "Niveau 3, contrefait\n"); },
         fichierrefuse,
         {"GET /f3.dat"}},
        {"second fichier modifié",
         [](Banc& b) { ecrirefichier(b.surweb("f4.dat"), QByteArray("Niveau 4\n\0", 10)); },
         fichierrefuse,
         {"GET /f3.dat", "GET /f4.dat"},
         {"LECON3.DAT"}},
        {"fichier absent du manifeste",
         [](Banc& b) {
             b.signer(b.manifeste({{"LECON4.DAT", Banc::contenu(4)}}));
         },
         fichierrefuse,
         {"GET /f3.dat"}},
        {"liste modifiée",
         [](Banc& b) {
             b.liste(b.groupes({3, 4, 5}));
         },
         listerefusee,
         {"GET /LISTE.MAJ.origine"}},
        {"signature absente", [](Banc& b) { QFile::remove(b.surweb("LISTE.MAJ.sha256.minisig")); }, listerefusee, {}},
        {"manifeste absent", [](Banc& b) { QFile::remove(b.surweb("LISTE.MAJ.sha256")); }, listerefusee, {}},
        {"manifeste modifié après sa signature",
         [](Banc& b) {
             ecrirefichier(b.surweb("LISTE.MAJ.sha256"),
                           b.manifeste({{"LECON3.DAT", "autre\n"}, {"LECON4.DAT", Banc::contenu(4)}}));
         },
         listerefusee,
         {}},
        {"signature abîmée",
         [](Banc& b) {
             QByteArray s = lirefichier(b.surweb("LISTE.MAJ.sha256.minisig"));
             QList<QByteArray> l = s.split('\n');
             QByteArray sig = QByteArray::fromBase64(l[1]);
             sig[20] = static_cast<char>(sig[20] ^ 1);
             l[1] = sig.toBase64();
             ecrirefichier(b.surweb("LISTE.MAJ.sha256.minisig"), l.join('\n'));
         },
         listerefusee,
         {}},
        {"signée par une autre clé", [](Banc& b) { b.signer(b.manifeste34(), "b"); }, listerefusee, {}},
        {"clé du produit qui n'est pas celle de l'éditeur",
         [](Banc& b) {
             QFile::remove(b.chemin("VELORINE.PUB"));
             QFile::copy(Cles::instance().publique("b"), b.chemin("VELORINE.PUB"));
         },
         listerefusee,
         {}},
        {"manifeste démesuré",
         [](Banc& b) { b.signer(b.manifeste34() + QByteArray(1024 * 1024, '\n')); },
         listerefusee,
         {}},
        {"signature démesurée",
         [](Banc& b) { ecrirefichier(b.surweb("LISTE.MAJ.sha256.minisig"), QByteArray(8192, 'A')); },
         listerefusee,
         {}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Banc b(Reseau::Memoire);
        ASSERT_TRUE(b.pret());
        b.signer(b.manifeste34());
        c.preparer(b);
        const QStringList avant = contenudossier(b.produit);
        const QByteArray tempo = lirefichier(b.chemin("TEMPO.QZS"));
        EXPECT_FALSE(b.activer());
        EXPECT_EQ(lignes(b.faux.dialogues.boites), QStringList{c.boite});
        EXPECT_TRUE(b.etat.abandon);
        EXPECT_TRUE(b.fenetre.dechargee);
        EXPECT_EQ(b.fenetre.listeenplace, c.boite == fichierrefuse);
        EXPECT_EQ(lirefichier(b.chemin("TEMPO.QZS")), tempo);
        QStringList apres = avant + c.enplace;
        apres.sort();
        EXPECT_EQ(contenudossier(b.produit), apres);
        const QStringList demandes = b.demandes();
        EXPECT_EQ(demandes.mid(3), c.demandes);
        for (const QString& nom : c.enplace)
            EXPECT_EQ(lirefichier(b.chemin(nom)), Banc::contenu(3));
    }
}

// A key file that is there but cannot be used stops the run before anything
// is fetched: verification is never silently off.
TEST_F(OrigineRefusee, UneCleInutilisableArreteLaMiseAJour)
{
    struct Cas {
        const char* nom;
        std::function<void(const QString& cle)> preparer;
    };
    const std::vector<Cas> cas{
        {"clé illisible", [](const QString& c) { ecrirefichier(c, "untrusted comment: rien\nAAAA\n"); }},
        {"fichier vide", [](const QString& c) { ecrirefichier(c, ""); }},
        {"clé démesurée", [](const QString& c) { ecrirefichier(c, QByteArray(5000, 'A')); }},
        {"un dossier", [](const QString& c) { QDir().mkpath(c); }},
        {"un lien vers la clé de l'éditeur", [](const QString& c) { QFile::link(Cles::instance().publique("a"), c); }},
        {"un tube", [](const QString& c) { ASSERT_EQ(::mkfifo(QFile::encodeName(c).constData(), 0600), 0); }},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Banc b(Reseau::Memoire);
        ASSERT_TRUE(b.pret());
        b.signer(b.manifeste34());
        QFile::remove(b.chemin("VELORINE.PUB"));
        // Found under any letter case.
        c.preparer(b.chemin("velorine.pub"));
        EXPECT_FALSE(b.activer());
        EXPECT_EQ(lignes(b.faux.dialogues.boites), QStringList{listerefusee});
        EXPECT_EQ(b.demandes(), QStringList());
        EXPECT_EQ(b.niveaulu(), QStringLiteral(" 2"));
    }
}

TEST_F(Origine, LaCleEstTrouveeSousUneAutreCasse)
{
    QFile::rename(b->chemin("VELORINE.PUB"), b->chemin("Velorine.pub"));
    b->signer(b->manifeste({{"LECON3.DAT", Banc::contenu(3)}}));
    EXPECT_FALSE(b->activer());
    EXPECT_EQ(lignes(b->faux.dialogues.boites), QStringList{fichierrefuse});
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 2"));
}

// A room mirror serves its own list, whose addresses point at it, and the
// publisher's list untouched beside it: the files are checked against the
// publisher's manifest whatever server they came from.
TEST_F(OrigineMiroir, UneListeQuiNeDiffereQueParSesAdressesEstAcceptee)
{
    struct Cas {
        const char* nom;
        QStringList miroir;  // the mirror's entries (f*.dat under /miroir/)
        bool origine = true; // LISTE.MAJ.origine is served
        bool origineabimee = false;
        bool acceptee = false;
    };
    const auto groupe = [](const char* niveau, int f, const char* nom) {
        return QStringList{niveau, QStringLiteral("/miroir/f%1.dat").arg(f), nom};
    };
    const std::vector<Cas> cas{
        {"adresses seules", groupe(" 3", 3, "LECON3.DAT") + groupe(" 4", 4, "LECON4.DAT"), true, false, true},
        {"sans liste d'origine", groupe(" 3", 3, "LECON3.DAT") + groupe(" 4", 4, "LECON4.DAT"), false},
        {"liste d'origine abîmée", groupe(" 3", 3, "LECON3.DAT") + groupe(" 4", 4, "LECON4.DAT"), true, true},
        {"un niveau changé", groupe(" 3", 3, "LECON3.DAT") + groupe(" 5", 4, "LECON4.DAT")},
        {"un nom changé", groupe(" 3", 3, "LECON3.DAT") + groupe(" 4", 4, "VELORINE.EXE")},
        {"un groupe de plus",
         groupe(" 3", 3, "LECON3.DAT") + groupe(" 4", 4, "LECON4.DAT") + groupe(" 4", 4, "LECON4.DAT")},
        {"un groupe de moins", groupe(" 3", 3, "LECON3.DAT")},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Banc b(Reseau::Memoire);
        ASSERT_TRUE(b.pret());
        b.signer(b.manifeste34());
        QDir().mkpath(b.surweb("miroir"));
        for (int n : {3, 4})
            QFile::copy(b.surweb(QStringLiteral("f%1.dat").arg(n)), b.surweb(QStringLiteral("miroir/f%1.dat").arg(n)));
        if (c.origine)
            QFile::copy(b.surweb("LISTE.MAJ"), b.surweb("LISTE.MAJ.origine"));
        if (c.origineabimee)
            ecrirefichier(b.surweb("LISTE.MAJ.origine"), lirefichier(b.surweb("LISTE.MAJ")) + "x");
        QStringList entrees = c.miroir;
        for (qsizetype i = 1; i < entrees.size(); i += 3)
            entrees[i] = b.url(entrees[i]);
        b.liste(entrees);
        const bool relance = b.activer();
        EXPECT_EQ(relance, c.acceptee);
        if (c.acceptee) {
            EXPECT_EQ(b.demandes(),
                      (QStringList{"GET /LISTE.MAJ", "GET /LISTE.MAJ.sha256", "GET /LISTE.MAJ.sha256.minisig",
                                   "GET /LISTE.MAJ.origine", "GET /miroir/f3.dat", "GET /miroir/f4.dat"}));
            EXPECT_EQ(lirefichier(b.chemin("LECON4.DAT")), Banc::contenu(4));
            EXPECT_EQ(b.niveaulu(), QStringLiteral(" 4"));
        } else {
            EXPECT_EQ(lignes(b.faux.dialogues.boites), QStringList{listerefusee});
            EXPECT_FALSE(b.fenetre.listeenplace);
            EXPECT_EQ(b.demandes().filter("/miroir/"), QStringList());
            EXPECT_EQ(b.niveaulu(), QStringLiteral(" 2"));
        }
    }
}

// "Annuler" while the list's manifest arrives: the run stops without a
// word, the list is not put in place, nothing else is fetched.
TEST_F(Origine, AnnulerPendantLaPreuveArreteSansMessage)
{
    // A manifest large enough to arrive in several parts.
    b->signer(b->manifeste34() + QByteArray(512 * 1024, '#'));
    bool clique = false;
    b->vue.surprogression = [&](long long, long long) {
        // The list's fetch has ended: this is the manifest's.
        if (b->vue.finsprogression == 1 && !clique) {
            clique = true;
            b->fenetre.annuler();
        }
    };
    EXPECT_FALSE(b->activer());
    EXPECT_TRUE(clique);
    EXPECT_TRUE(b->faux.dialogues.boites.empty());
    EXPECT_FALSE(b->fenetre.listeenplace);
    EXPECT_TRUE(b->etat.abandon);
    EXPECT_FALSE(b->etat.manifeste.has_value());
    EXPECT_EQ(b->demandes(), (QStringList{"GET /LISTE.MAJ", "GET /LISTE.MAJ.sha256"}));
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 2"));
}

// The proof comes from where the list comes from: an FTP server, or a
// shared folder named by a file: address of the product's settings.
TEST_F(Origine, LaPreuveVientDOuVientLaListe)
{
    for (const bool parftp : {true, false}) {
        for (const bool signee : {true, false}) {
            SCOPED_TRACE(std::string(parftp ? "ftp" : "file") + (signee ? ", signée" : ", sans signature"));
            b = std::make_unique<Banc>();
            ASSERT_TRUE(b->pret());
            ServeurFtp ftp(b->web);
            ASSERT_TRUE(ftp.pret()) << qPrintable(ftp.erreur());
            const QString adresse =
                parftp ? ftp.url("/LISTE.MAJ") : QUrl::fromLocalFile(b->surweb("LISTE.MAJ")).toString();
            ecrireadresse(b->produit, adresse);
            b->signer(b->manifeste34());
            if (!signee)
                QFile::remove(b->surweb("LISTE.MAJ.sha256.minisig"));
            EXPECT_EQ(b->activer(), signee);
            EXPECT_EQ(lignes(b->faux.dialogues.boites),
                      QStringList{signee ? "Actualisation terminée.|Vous disposez maintenant de la version 4"
                                         : listerefusee});
            EXPECT_EQ(b->niveaulu(), signee ? QStringLiteral(" 4") : QStringLiteral(" 2"));
        }
    }
}

// A mirror's files are checked too: a file changed on the mirror is refused.
TEST_F(Origine, UnFichierChangeSurLeMiroirEstRefuse)
{
    b->signer(b->manifeste34());
    QFile::copy(b->surweb("LISTE.MAJ"), b->surweb("LISTE.MAJ.origine"));
    QDir().mkpath(b->surweb("miroir"));
    ecrirefichier(b->surweb("miroir/f3.dat"), "Niveau 3, du miroir\n");
    b->liste({" 3", b->url("/miroir/f3.dat"), "LECON3.DAT", " 4", b->url("/f4.dat"), "LECON4.DAT"});
    EXPECT_FALSE(b->activer());
    EXPECT_EQ(lignes(b->faux.dialogues.boites), QStringList{fichierrefuse});
    EXPECT_FALSE(QFileInfo::exists(b->chemin("LECON3.DAT")));
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 2"));
}

// Two groups naming one file: the manifest holds one sum for it, that of
// the last group's file, which alone is fetched; the counter counts both.
TEST_F(Origine, DeDeuxGroupesDeMemeNomSeulLeDernierEstTelecharge)
{
    b->liste({" 3", b->url("/f3.dat"), "LECON.DAT", " 4", b->url("/f4.dat"), "lecon.dat", " 5", b->url("/f5.dat"),
              "LECON5.DAT"});
    b->signer(b->manifeste({{"LECON.DAT", Banc::contenu(4)}, {"LECON5.DAT", Banc::contenu(5)}}));
    EXPECT_TRUE(b->activer());
    EXPECT_EQ(b->demandes().mid(3), (QStringList{"GET /f4.dat", "GET /f5.dat"}));
    EXPECT_EQ(b->vue.legendes,
              (QStringList{"Transfert du fichier 1 / 3", "Transfert du fichier 2 / 3", "Transfert du fichier 3 / 3"}));
    // The name as the last group wrote it, no file existing before.
    EXPECT_EQ(lirefichier(b->chemin("lecon.dat")), Banc::contenu(4));
    EXPECT_FALSE(QFileInfo::exists(b->chemin("LECON.DAT")));
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 5"));
}

// The publisher's side as the guide tells it: sha256sum and minisign by
// hand, or scripts/signer-liste, in a folder laid out as the product's.
TEST_F(Origine, LesCommandesDeLEditeurProduisentUnePreuveAcceptee)
{
    for (const bool script : {false, true}) {
        SCOPED_TRACE(script ? "signer-liste" : "sha256sum et minisign");
        b = std::make_unique<Banc>(Reseau::Memoire);
        ASSERT_TRUE(b->pret());
        QDir().mkpath(b->surweb("DONNEES"));
        QDir().mkpath(b->chemin("DONNEES"));
        ecrirefichier(b->surweb("DONNEES/SONS.DAT"), "sons\n");
        ecrirefichier(b->surweb("LECON3.DAT"), Banc::contenu(3));
        b->liste({" 3", b->url("/LECON3.DAT"), "LECON3.DAT", " 3", b->url("/DONNEES/SONS.DAT"), "DONNEES\\SONS.DAT"});
        QString sortie;
        if (script) {
            ASSERT_EQ(executer(QStringLiteral(VELORINE_SOURCE_DIR "/scripts/signer-liste"),
                               {b->web, Cles::instance().secrete("a")}, &sortie),
                      0)
                << sortie.toStdString();
        } else {
            const QString commandes =
                QStringLiteral("cd '%1' && sha256sum LISTE.MAJ LECON3.DAT DONNEES/SONS.DAT > LISTE.MAJ.sha256 && "
                               "minisign -S -s '%2' -m LISTE.MAJ.sha256 -t \"produit=velorine canal=principal "
                               "version=$(date +%s) expire=$(date -u -d +30days +%F)\"")
                    .arg(b->web, Cles::instance().secrete("a"));
            ASSERT_EQ(executer("bash", {"-c", commandes}, &sortie), 0) << sortie.toStdString();
        }
        EXPECT_TRUE(b->activer());
        EXPECT_EQ(lirefichier(b->chemin("DONNEES/SONS.DAT")), QByteArray("sons\n"));
        EXPECT_EQ(b->niveaulu(), QStringLiteral(" 3"));
    }
}

TEST(MemesGroupes, SeulesLesAdressesPeuventDifferer)
{
    const auto l = [](const QStringList& entrees) { return fichierenregistrements(QStringList{marque} + entrees); };
    const QByteArray origine = l({" 3", "http://editeur/a", "A.DAT", " 4", "http://editeur/b", "B.DAT"});
    struct Cas {
        const char* nom;
        QByteArray liste;
        bool memes;
    };
    const std::vector<Cas> cas{
        {"la même", origine, true},
        {"autres adresses", l({" 3", "http://salle/a", "A.DAT", " 4", "ftp://salle/b", "B.DAT"}), true},
        {"suivie d'autres enregistrements après la fin", origine + enregistrement("") + enregistrement("reste"), true},
        {"un niveau", l({" 3", "http://salle/a", "A.DAT", "4", "http://salle/b", "B.DAT"}), false},
        {"un nom", l({" 3", "http://salle/a", "a.dat", " 4", "http://salle/b", "B.DAT"}), false},
        {"un groupe de moins", l({" 3", "http://salle/a", "A.DAT"}), false},
        {"un groupe incomplet en plus", origine + enregistrement(" 5"), false},
        {"sans marque", fichierenregistrements({"MAJQZ", " 3", "x", "A.DAT", " 4", "y", "B.DAT"}), false},
        {"enregistrement abîmé", origine.left(origine.size() - 128) + QByteArray("\x7f\x00", 2) + QByteArray(126, 'x'),
         false},
        {"tronquée dans un enregistrement", origine.left(origine.size() - 127), false},
        {"vide", QByteArray(), false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(memesgroupes(c.liste, origine), c.memes);
    }
}

// The manifest and the signature are held in memory within their bounds:
// the fetch stops at the first byte past it.
TEST(PuitsMemoire, LeCorpsNeDepassePasSaBorne)
{
    PuitsMemoire puits(5);
    puits.ecrire("abc", 3);
    puits.ecrire("de", 2);
    EXPECT_THROW(puits.ecrire("f", 1), Echec);
    EXPECT_EQ(puits.contenu(), QByteArray("abcde"));
    puits.recommencer();
    EXPECT_EQ(puits.contenu(), QByteArray());
}

// The unattended run of the real executable, its list served by a real
// HTTP server: the message and the exit status, and the reason under
// --verbose only.
class OrigineSansFenetre : public Origine {
protected:
    OrigineSansFenetre() : Origine(Reseau::Boucle) {}
    Resultat lancer(const QStringList& arguments = {})
    {
        return lancerprogramme(
            QStringList{QStringLiteral(VELORINE_EXE), "--product-dir", b->produit, "--unattended", "--auto"}
            + arguments);
    }
};

TEST_F(OrigineSansFenetre, LeMessageEtLeStatutSontCeuxDUnTelechargementEchoue)
{
    b->signer(b->manifeste34());
    ecrirefichier(b->surweb("f4.dat"), "Niveau 4, contrefait\n");
    Resultat r = lancer();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.erreurs, QStringLiteral("Mise à jour impossible: Téléchargement impossible\n"));
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 2"));
    EXPECT_FALSE(QFileInfo::exists(b->chemin("LECON4.DAT")));

    r = lancer({"--verbose"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.erreurs.contains(
        QStringLiteral("velorine-maj: preuve d'origine: empreinte : LECON4.DAT ne correspond pas au manifeste\n")))
        << r.erreurs.toStdString();
    EXPECT_TRUE(r.erreurs.endsWith(QStringLiteral("Mise à jour impossible: Téléchargement impossible\n")));
}

TEST_F(OrigineSansFenetre, UneListeRefuseeLeDitSousVerbose)
{
    b->signer(b->manifeste34(), "b");
    Resultat r = lancer();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.erreurs, QStringLiteral("Ouverture impossible: Téléchargement impossible\n"));

    r = lancer({"--verbose"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.erreurs.contains(
        QStringLiteral("velorine-maj: preuve d'origine: signature : faite par une autre clé que la clé publique\n")))
        << r.erreurs.toStdString();
    EXPECT_TRUE(r.erreurs.endsWith(QStringLiteral("Ouverture impossible: Téléchargement impossible\n")));
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 2"));
}

// The reason names the proof's address, never its password.
TEST_F(OrigineSansFenetre, LaRaisonNeMontrePasLeMotDePasse)
{
    ecrireadresse(b->produit, b->url("/LISTE.MAJ").replace("://", "://eleve:secret@"));
    const Resultat r = lancer({"--verbose"});
    EXPECT_EQ(r.code, 1);
    const QString attendue = QStringLiteral("velorine-maj: preuve d'origine: ")
                             + b->url("/LISTE.MAJ.sha256").replace("://", "://eleve@") + QStringLiteral(" : ");
    EXPECT_TRUE(r.erreurs.contains(attendue)) << r.erreurs.toStdString();
    EXPECT_TRUE(r.erreurs.contains(QStringLiteral("404\nOuverture impossible"))) << r.erreurs.toStdString();
    EXPECT_FALSE(r.erreurs.contains(QStringLiteral("secret"))) << r.erreurs.toStdString();
    EXPECT_TRUE(r.erreurs.endsWith(QStringLiteral("Ouverture impossible: Téléchargement impossible\n")));
}

TEST_F(OrigineSansFenetre, UneMiseAJourProuveeSeTermine)
{
    b->signer(b->manifeste34());
    const Resultat r = lancer({"--parallel", "4"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.erreurs, QStringLiteral("Actualisation terminée.: Vous disposez maintenant de la version 4\n"));
    EXPECT_EQ(lirefichier(b->chemin("LECON4.DAT")), Banc::contenu(4));
}

// The administrator's key, in the configuration folder, comes before any
// key of the product folder; a key of the product folder is used only when
// no other user could replace it. Each case: where the keys are and who may
// write them, the key that signed the list, and whether the run is accepted
// (level 4) or stops with the download failure before any file.
TEST_F(OrigineConfiguree, LaCleDeLAdministrateurPasseAvantCelleDuProduit)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "demande root (fichiers d'un autre utilisateur)";
    struct Cas {
        const char* nom;
        const char* configuree; // the configuration folder's key, or none
        const char* duproduit;  // the product folder's key, or none
        const char* signataire; // the key that signed the list, or none
        std::function<void(const QString& conf, const QString& produit)> droits;
        bool acceptee;
    };
    const auto rien = [](const QString&, const QString&) {};
    const auto mode = [](const QString& chemin, mode_t m) { ::chmod(QFile::encodeName(chemin).constData(), m); };
    const std::vector<Cas> cas{
        {"clé configurée seule", "a", nullptr, "a", rien, true},
        {"une clé du produit ne remplace pas la clé configurée", "a", "b", "b", rien, false},
        {"la clé du produit enlevée : la preuve reste exigée", "a", nullptr, nullptr, rien, false},
        {"clé du produit, dossier de l'éditeur", nullptr, "a", "a", rien, true},
        {"clé du produit, dossier du groupe", nullptr, "a", "a",
         [&](const QString&, const QString& p) { mode(p, 02775); }, false},
        {"clé du produit modifiable par le groupe", nullptr, "a", "a",
         [&](const QString&, const QString& p) { mode(p + "/VELORINE.PUB", 0664); }, false},
        {"clé du produit d'un autre utilisateur", nullptr, "a", "a",
         [](const QString&, const QString& p) {
             ASSERT_EQ(::chown(QFile::encodeName(p + "/VELORINE.PUB").constData(), 65534, 65534), 0);
         },
         false},
        {"clé configurée modifiable par d'autres", "a", nullptr, "a",
         [&](const QString& c, const QString&) { mode(c + "/VELORINE.PUB", 0666); }, false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Banc b(Reseau::Memoire);
        ASSERT_TRUE(b.pret());
        const QString conf = b.racine.filePath("conf");
        QDir().mkpath(conf);
        reglerdossierconfiguration(conf);
        QFile::remove(b.chemin("VELORINE.PUB"));
        if (c.configuree)
            QFile::copy(Cles::instance().publique(c.configuree), conf + "/VELORINE.PUB");
        if (c.duproduit)
            QFile::copy(Cles::instance().publique(c.duproduit), b.chemin("VELORINE.PUB"));
        if (c.signataire)
            b.signer(b.manifeste34(), c.signataire);
        c.droits(conf, b.produit);
        const bool relance = b.activer();
        reglerdossierconfiguration(QStringLiteral("/nonexistent"));
        EXPECT_EQ(relance, c.acceptee);
        EXPECT_EQ(b.niveaulu(), c.acceptee ? QStringLiteral(" 4") : QStringLiteral(" 2"));
        if (!c.acceptee) {
            EXPECT_EQ(lignes(b.faux.dialogues.boites), QStringList{listerefusee});
            EXPECT_FALSE(QFileInfo::exists(b.chemin("LECON3.DAT")));
        }
    }
}

// A list never changes which key proves the lists: a file it stores as
// the key file, even in a proven list, is refused and nothing takes its
// place.
TEST_F(Origine, UneListeNePlacePasDeCle)
{
    const QByteArray cleb = lirefichier(Cles::instance().publique("b"));
    ecrirefichier(b->surweb("cle.pub"), cleb);
    b->liste({" 3", b->url("/cle.pub"), "velorine.PUB"});
    b->signer(b->manifeste({{"VELORINE.PUB", cleb}}));
    EXPECT_FALSE(b->activer());
    EXPECT_EQ(lirefichier(b->chemin("VELORINE.PUB")), lirefichier(Cles::instance().publique("a")));
    EXPECT_FALSE(QFileInfo::exists(b->chemin("velorine.PUB")));
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 2"));
}

// Without any key, --verbose says once that the proof is off.
TEST_F(OrigineSansFenetre, SansCleVerboseLeDitUneFois)
{
    QFile::remove(b->chemin("VELORINE.PUB"));
    qputenv("VELORINE_MAJ_CONF_DIR", QFile::encodeName(b->racine.filePath("conf-vide")));
    const Resultat r = lancer({"--verbose"});
    qunsetenv("VELORINE_MAJ_CONF_DIR");
    EXPECT_EQ(r.code, 0) << r.erreurs.toStdString();
    EXPECT_EQ(r.erreurs.count(QStringLiteral("preuve d'origine")), 1) << r.erreurs.toStdString();
    EXPECT_TRUE(
        r.erreurs.startsWith(QStringLiteral("velorine-maj: preuve d'origine: désactivée (aucune clé VELORINE.PUB)\n")))
        << r.erreurs.toStdString();
}

// The real executable takes the administrator's key from its configuration
// folder: a forged key and list in the product folder change nothing.
TEST_F(OrigineSansFenetre, LaCleConfigureeServeAuProgramme)
{
    const QString conf = b->racine.filePath("conf");
    QDir().mkpath(conf);
    QFile::copy(Cles::instance().publique("a"), conf + "/VELORINE.PUB");
    QFile::remove(b->chemin("VELORINE.PUB"));
    QFile::copy(Cles::instance().publique("b"), b->chemin("VELORINE.PUB"));
    b->signer(b->manifeste34(), "b");
    qputenv("VELORINE_MAJ_CONF_DIR", QFile::encodeName(conf));
    Resultat r = lancer();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.erreurs, QStringLiteral("Ouverture impossible: Téléchargement impossible\n"));
    b->signer(b->manifeste34(), "a");
    r = lancer();
    qunsetenv("VELORINE_MAJ_CONF_DIR");
    EXPECT_EQ(r.code, 0) << r.erreurs.toStdString();
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 4"));
}

} // namespace

namespace {

// The trusted comment's fields: what a signature is for.

QString jour(int decalage)
{
    return QDateTime::currentDateTimeUtc().date().addDays(decalage).toString(Qt::ISODate);
}

// Signs the manifest of levels 3 and 4 with the publisher's key and the
// trusted comment commentaire.
void signeravec(Banc& b, const QString& commentaire)
{
    ecrirefichier(b.surweb("LISTE.MAJ.sha256"), b.manifeste34());
    QFile::remove(b.surweb("LISTE.MAJ.sha256.minisig"));
    QString sortie;
    ASSERT_EQ(
        executer("minisign",
                 {"-S", "-s", Cles::instance().secrete("a"), "-m", b.surweb("LISTE.MAJ.sha256"), "-t", commentaire},
                 &sortie),
        0)
        << sortie.toStdString();
}

QString bon(long long version, int jours = 30, const QString& canal = QString())
{
    return QStringLiteral("produit=velorine%1 version=%2 expire=%3")
        .arg(canal.isEmpty() ? QString() : QStringLiteral(" canal=") + canal)
        .arg(version)
        .arg(jour(jours));
}

QString versionretenue(const Banc& b)
{
    return QString::fromLatin1(lirefichier(b.chemin(".velorine-origine")));
}

// Names another configuration folder for one test.
struct Configuration {
    explicit Configuration(const QString& dossier) : avant(dossierconfiguration())
    {
        QDir().mkpath(dossier);
        reglerdossierconfiguration(dossier);
    }
    ~Configuration() { reglerdossierconfiguration(avant); }
    QString avant;
};

} // namespace

// Each signature the machine must not follow: for another product, another
// channel, older than one already accepted, expired, or without the fields.
// The list is refused as a failed download: nothing is put in place, the
// level and the version accepted stay, and the reason says why.
TEST_F(OrigineEngagement, ChaqueEngagementEtrangerEstRefuse)
{
    struct Cas {
        const char* nom;
        QString commentaire;
        QString raison;
        QByteArray canal = {}; // the configuration folder's canal file, if any
    };
    const std::vector<Cas> cas{
        {"autre produit", QStringLiteral("produit=autre version=200 expire=") + jour(30),
         QStringLiteral("liste signée pour le produit « autre », pas pour velorine")},
        {"autre canal", bon(200, 30, "beta"),
         QStringLiteral("liste signée pour le canal « beta », ce poste suit le canal « principal »")},
        {"canal principal sur un poste beta", bon(200),
         QStringLiteral("liste signée pour le canal « principal », ce poste suit le canal « beta »"), "beta\n"},
        {"plus ancienne", bon(99),
         QStringLiteral("liste signée en version 99, plus ancienne que la version 100 déjà acceptée ici")},
        {"périmée", bon(200, -1),
         QStringLiteral("liste périmée depuis le %1 (dernier jour valable : %2, UTC)").arg(jour(0), jour(-1))},
        {"sans champs", QStringLiteral("Velorine niveau 4"),
         QStringLiteral("champ produit absent : signez la liste de nouveau avec scripts/signer-liste")},
        {"sans expiration", QStringLiteral("produit=velorine version=200"), QStringLiteral("champ expire absent")},
        {"version non entière", QStringLiteral("produit=velorine version=2e5 expire=") + jour(3),
         QStringLiteral("version invalide")},
        {"date impossible", QStringLiteral("produit=velorine version=200 expire=2026-02-30"),
         QStringLiteral("date d'expiration invalide")},
        {"champ donné deux fois", bon(200) + QStringLiteral(" canal=principal canal=beta"),
         QStringLiteral("champ canal donné deux fois")},
        {"canal illisible", bon(200), QStringLiteral("un seul mot attendu"), "beta\nalpha\n"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Banc b(Reseau::Memoire);
        ASSERT_TRUE(b.pret());
        Configuration conf(b.racine.filePath("conf"));
        if (!c.canal.isEmpty())
            ecrirefichier(b.racine.filePath("conf/canal"), c.canal);
        ecrirefichier(b.chemin(".velorine-origine"), "100\n");
        signeravec(b, c.commentaire);
        EXPECT_FALSE(b.activer());
        EXPECT_EQ(lignes(b.faux.dialogues.boites), QStringList{listerefusee});
        EXPECT_TRUE(b.etat.raisonpreuve.contains(c.raison)) << b.etat.raisonpreuve.toStdString();
        EXPECT_FALSE(QFileInfo::exists(b.chemin("LECON3.DAT")));
        EXPECT_EQ(b.niveaulu(), QStringLiteral(" 2"));
        EXPECT_EQ(versionretenue(b), QStringLiteral("100\n"));
    }
}

// The same list signed as it should be installs; its version becomes the
// lowest accepted. Fetched again, the same version passes: a list fetched
// twice is not a replay. One signed before it no longer does. The last
// valid day is still valid.
TEST_F(Origine, UneListeBienSigneeSInstalleEtSaVersionEstRetenue)
{
    Configuration conf(b->racine.filePath("conf"));
    signeravec(*b, bon(1000, 0));
    EXPECT_TRUE(b->activer());
    EXPECT_EQ(lignes(b->faux.dialogues.boites),
              QStringList{"Actualisation terminée.|Vous disposez maintenant de la version 4"});
    EXPECT_EQ(lirefichier(b->chemin("LECON4.DAT")), Banc::contenu(4));
    EXPECT_EQ(versionretenue(*b), QStringLiteral("1000\n"));

    // Back to level 2: the same signed list again.
    QStringList tempo(24);
    tempo[23] = QStringLiteral(" 2");
    ecrirefichier(b->chemin("TEMPO.QZS"), fichierenregistrements(tempo));
    b->faux.dialogues.boites.clear();
    EXPECT_TRUE(b->activer());
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 4"));

    // A list signed before it, served now: refused.
    ecrirefichier(b->chemin("TEMPO.QZS"), fichierenregistrements(tempo));
    b->faux.dialogues.boites.clear();
    signeravec(*b, bon(999));
    EXPECT_FALSE(b->activer());
    EXPECT_EQ(lignes(b->faux.dialogues.boites), QStringList{listerefusee});
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 2"));
    EXPECT_EQ(versionretenue(*b), QStringLiteral("1000\n"));
}

// A machine already at the list's level accepts the list too: its version
// is retained, so that an older list cannot freeze the machine afterwards.
TEST_F(Origine, DejaAJourLaVersionEstRetenueAussi)
{
    Configuration conf(b->racine.filePath("conf"));
    QStringList tempo(24);
    tempo[23] = QStringLiteral(" 4");
    ecrirefichier(b->chemin("TEMPO.QZS"), fichierenregistrements(tempo));
    signeravec(*b, bon(500));
    EXPECT_TRUE(b->activer());
    EXPECT_EQ(lignes(b->faux.dialogues.boites),
              QStringList{"Pas d'actualisation|Vous disposez déjà de la dernière version en date."});
    EXPECT_EQ(versionretenue(*b), QStringLiteral("500\n"));
}

// A machine on another channel follows the lists signed for it.
TEST_F(Origine, UnPosteDUnAutreCanalSuitLesListesDeCeCanal)
{
    Configuration conf(b->racine.filePath("conf"));
    ecrirefichier(b->racine.filePath("conf/canal"), "beta\n");
    signeravec(*b, bon(10, 30, "beta"));
    EXPECT_TRUE(b->activer());
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 4"));
}

// A damaged record of the version accepted never stops an update: it counts
// as none and is written again; one that cannot be written (a folder in its
// place) leaves the update done.
TEST_F(Origine, UnRecordDeVersionAbimeNeBloquePersonne)
{
    Configuration conf(b->racine.filePath("conf"));
    signeravec(*b, bon(7));
    ecrirefichier(b->chemin(".velorine-origine"), "\xff\x00n'importe quoi");
    EXPECT_TRUE(b->activer());
    EXPECT_EQ(versionretenue(*b), QStringLiteral("7\n"));

    Banc c(Reseau::Memoire);
    ASSERT_TRUE(c.pret());
    signeravec(c, bon(7));
    ASSERT_TRUE(QDir().mkpath(c.chemin(".velorine-origine")));
    EXPECT_TRUE(c.activer());
    EXPECT_EQ(c.niveaulu(), QStringLiteral(" 4"));
}

// In a folder its group writes, the record is the group's, as every file
// the updater writes there.
TEST_F(Origine, LeRecordDeVersionEstAuGroupe)
{
    // The key is the administrator's: the group could replace one in the
    // product folder.
    Configuration conf(b->racine.filePath("conf"));
    QFile::copy(Cles::instance().publique("a"), b->racine.filePath("conf/VELORINE.PUB"));
    QFile::remove(b->chemin("VELORINE.PUB"));
    ASSERT_EQ(::chmod(QFile::encodeName(b->produit).constData(), 02775), 0);
    signeravec(*b, bon(7));
    const mode_t masque = ::umask(077);
    EXPECT_TRUE(b->activer());
    ::umask(masque);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(b->chemin(".velorine-origine")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0060, 0060u);
}

// No list may name the record: it would lower the version accepted.
TEST_F(Origine, UneListeNeNommePasLeRecordDeVersion)
{
    Configuration conf(b->racine.filePath("conf"));
    ecrirefichier(b->chemin(".velorine-origine"), "5\n");
    b->liste({" 3", b->url("/f3.dat"), ".VELORINE-ORIGINE"});
    ecrirefichier(b->surweb("LISTE.MAJ.sha256"), b->manifeste({{".VELORINE-ORIGINE", Banc::contenu(3)}}));
    QString sortie;
    ASSERT_EQ(executer("minisign",
                       {"-S", "-s", Cles::instance().secrete("a"), "-m", b->surweb("LISTE.MAJ.sha256"), "-t", bon(9)},
                       &sortie),
              0);
    EXPECT_FALSE(b->activer());
    EXPECT_EQ(versionretenue(*b), QStringLiteral("5\n"));
    EXPECT_EQ(b->niveaulu(), QStringLiteral(" 2"));
}

// --check with the key proves the list and says so; a forged list, or an
// expired one, is a failure (exit 1) whose reason is given.
TEST_F(OrigineSansFenetre, LaVerificationProuveLaListe)
{
    const auto verifier = [&] {
        return lancerprogramme({QStringLiteral(VELORINE_EXE), "--product-dir", b->produit, "--unattended", "--check"});
    };
    signeravec(*b, QStringLiteral("produit=velorine canal=principal version=42 expire=") + jour(5));
    Resultat r = verifier();
    EXPECT_EQ(r.code, 10) << r.erreurs.toStdString();
    EXPECT_TRUE(r.sortie.contains(
        QStringLiteral("origine : liste prouvée (version 42, canal principal, valable jusqu'au %1 inclus, UTC)\n")
            .arg(jour(5))))
        << r.sortie.toStdString();
    EXPECT_FALSE(QFileInfo::exists(b->chemin(".velorine-origine")));

    // Forged: a group added after the signature.
    b->liste(b->groupes({3, 4, 5}));
    r = verifier();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.sortie, QString());
    EXPECT_TRUE(r.erreurs.contains(QStringLiteral("Ouverture impossible: Téléchargement impossible\n")));
    EXPECT_TRUE(r.erreurs.contains(QStringLiteral("velorine-maj: preuve d'origine: ")));

    // Expired yesterday.
    b->liste(b->groupes({3, 4}));
    signeravec(*b, bon(43, -1));
    r = verifier();
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(
        r.erreurs.contains(QStringLiteral("velorine-maj: preuve d'origine: liste périmée depuis le %1 ").arg(jour(0))))
        << r.erreurs.toStdString();
}

// A server that sends an endless list, or drips it a byte at a time, does
// not hold the run: the first stops where no list can go on, the second
// when it stays below the floor rate for --timeout seconds.
TEST_F(OrigineSansFenetre, UneListeSansFinOuAuCompteGouttesEchoue)
{
    QFile::remove(b->chemin("VELORINE.PUB"));
    for (const char* chemin : {"/gros/100000000", "/goutte/1000"}) {
        SCOPED_TRACE(chemin);
        ecrirefichier(b->chemin("PARANET.LST"),
                      fichierenregistrements({"", "", "", "", "", "", b->url(QString::fromLatin1(chemin))}));
        QElapsedTimer chrono;
        chrono.start();
        const Resultat r = lancer({"--timeout", "3", "--verbose"});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.erreurs.endsWith(QStringLiteral("Ouverture impossible: Téléchargement impossible\n")))
            << r.erreurs.toStdString();
        EXPECT_LT(chrono.elapsed(), 30000);
        EXPECT_FALSE(QFileInfo::exists(b->chemin("LISTE.MAJ")));
        EXPECT_EQ(b->niveaulu(), QStringLiteral(" 2"));
    }
}
