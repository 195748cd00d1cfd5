#include "disque.h"
#include "dossiers.h"
#include "faux.h"
#include "updatefile/installation.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velorine;
using namespace velorine::test;

namespace {

const QString titreimpossible = QStringLiteral("Mise à jour impossible");

class Installation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(racine.isValid());
        QDir(racine.path()).mkpath("cle/DONNEES");
        QDir(racine.path()).mkpath("produit/Donnees");
        etat.dossierproduit = produit();
    }

    QString cle() const { return racine.filePath("cle"); }
    QString produit() const { return racine.filePath("produit"); }
    QString maj() const { return racine.filePath("cle/DECEMBRE.MAJ"); }

    // Runs the installation; true when it ended in relancer().
    bool installe(const QString& ficharge, const QString& dossier)
    {
        auto services = faux.services();
        try {
            installer(etat, services, ficharge, dossier);
        } catch (const FinProcessus&) {
            return true;
        }
        return false;
    }
    bool installe() { return installe(maj(), cle()); }

    Boite echeccopie(const QString& nom) const
    {
        return {Icone::Erreur, titreimpossible,
                "Fichier " + cle() + "/" + nom + " introuvable ou déjà ouvert ou espace disque insuffisant."};
    }

    QTemporaryDir racine;
    Faux faux;
    Etat etat;
};

const Boite reussite{Icone::Information, QStringLiteral("Mise à jour terminée"),
                     QStringLiteral("La mise à jour a réussi")};

} // namespace

TEST_F(Installation, CopieJusquAFiniPuisRelance)
{
    ecrirefichier(cle() + "/LECON1.DAT", "nouvelle leçon");
    ecrirefichier(cle() + "/DONNEES/SONS.DAT", "nouveaux sons");
    ecrirefichier(produit() + "/lecon1.dat", "ancienne leçon, plus longue que la nouvelle");
    ecrirefichier(produit() + "/Donnees/sons.dat", "anciens sons");
    QByteArray contenu = fichierenregistrements({"MAJQZ", "LECON1.DAT", "DONNEES\\SONS.DAT", "FINI", "ABSENT.DAT"});
    contenu += QByteArray("\xff\xff", 2); // damaged, after FINI: never read
    ecrirefichier(maj(), contenu);

    EXPECT_TRUE(installe());

    EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{reussite});
    EXPECT_EQ(faux.coquille.demarres, QStringList{produit() + "/VELORINE.EXE"});
    EXPECT_EQ(lirefichier(produit() + "/lecon1.dat"), QByteArray("nouvelle leçon"));
    EXPECT_EQ(lirefichier(produit() + "/Donnees/sons.dat"), QByteArray("nouveaux sons"));
    EXPECT_EQ(contenudossier(produit()), (QStringList{"Donnees", "Donnees/sons.dat", "lecon1.dat"}));
    EXPECT_FALSE(etat.fente.ouverte());
}

TEST_F(Installation, FiniEnEnregistrement2NeCopieRien)
{
    ecrirefichier(maj(), fichierenregistrements({"MAJQZ", "FINI"}));
    EXPECT_TRUE(installe());
    EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{reussite});
    EXPECT_EQ(contenudossier(produit()), QStringList{"Donnees"});
}

TEST_F(Installation, FichierNonValideRelanceLeProduit)
{
    struct Cas {
        const char* nom;
        std::function<void(const QString&)> preparer;
    };
    const Cas cas[] = {
        {"minuscules",
         [](const QString& c) {
             ecrirefichier(c, fichierenregistrements({"majqz", "FINI"}));
         }},
        {"blanc final",
         [](const QString& c) {
             ecrirefichier(c, fichierenregistrements({"MAJQZ ", "FINI"}));
         }},
        {"vide", [](const QString& c) { ecrirefichier(c, QByteArray()); }},
        {"enregistrement endommagé", [](const QString& c) { ecrirefichier(c, QByteArray("\x05\x00MA", 4)); }},
        {"dossier", [](const QString& c) { QDir().mkpath(c); }},
        {"dossier absent", [](const QString&) {}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        QTemporaryDir d;
        const QString chemin =
            std::string(c.nom) == "dossier absent" ? d.filePath("absent/X.MAJ") : d.filePath("X.MAJ");
        c.preparer(chemin);
        faux = {};
        EXPECT_TRUE(installe(chemin, d.path()));
        EXPECT_EQ(faux.dialogues.boites,
                  std::vector<Boite>({{Icone::Erreur, titreimpossible, "Fichier " + chemin + " non valide"}}));
        EXPECT_EQ(faux.coquille.demarres.size(), 1);
        EXPECT_FALSE(etat.fente.ouverte());
    }
}

TEST_F(Installation, CheminTapeVersUnFichierAbsentLaisseUnFichierVide)
{
    const QString tape = cle() + "/TAPE.MAJ";
    EXPECT_TRUE(installe(tape, cle()));
    EXPECT_EQ(faux.dialogues.boites.at(0).texte, "Fichier " + tape + " non valide");
    EXPECT_TRUE(QFileInfo::exists(tape));
    EXPECT_EQ(QFileInfo(tape).size(), 0);
}

TEST_F(Installation, TexteVideOuBlancNeFaitRien)
{
    for (const QString& texte : {QString(), QStringLiteral("   ")}) {
        EXPECT_FALSE(installe(texte, cle()));
        EXPECT_TRUE(faux.dialogues.boites.empty());
        EXPECT_TRUE(faux.coquille.demarres.isEmpty());
    }
}

TEST_F(Installation, FichierManquantLaisseLaFenetreOuverteEtGardeLesCopiesFaites)
{
    ecrirefichier(cle() + "/A.DAT", "a");
    ecrirefichier(maj(), fichierenregistrements({"MAJQZ", "A.DAT", "ABSENT.DAT", "FINI"}));

    EXPECT_FALSE(installe());
    EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{echeccopie("ABSENT.DAT")});
    EXPECT_TRUE(faux.coquille.demarres.isEmpty());
    EXPECT_FALSE(etat.fente.ouverte());
    EXPECT_EQ(lirefichier(produit() + "/A.DAT"), QByteArray("a"));

    // A second press starts again from record 2 and copies A.DAT once more.
    ecrirefichier(cle() + "/A.DAT", "a2");
    ecrirefichier(cle() + "/ABSENT.DAT", "b");
    faux = {};
    EXPECT_TRUE(installe());
    EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{reussite});
    EXPECT_EQ(lirefichier(produit() + "/A.DAT"), QByteArray("a2"));
}

TEST_F(Installation, SansFiniLeMessageNommeLeDossierSource)
{
    ecrirefichier(cle() + "/A.DAT", "a");
    ecrirefichier(maj(), fichierenregistrements({"MAJQZ", "A.DAT"}));
    EXPECT_FALSE(installe());
    EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{echeccopie("")});
}

TEST_F(Installation, EnregistrementIlisibleMontreLeTexteCourant)
{
    ecrirefichier(maj(), fichierenregistrements({"MAJQZ"}) + QByteArray("\x7f\x00", 2) + QByteArray(126, 'x'));
    EXPECT_FALSE(installe());
    EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{echeccopie("MAJQZ")});
}

TEST_F(Installation, NomsHostilesRefusesSansRienEcrireAuDehors)
{
    ecrirefichier(racine.filePath("x"), "hors du produit");
    ecrirefichier(cle() + "/x", "piège");
    ecrirefichier(maj(), QByteArray());
    const QStringList avant = contenudossier(racine.path());
    for (const char* const texte : {"..\\x", "..\\..\\x", "DONNEES\\..\\..\\x", "/etc/x", "\\x", "C:\\x"}) {
        const QString nom = QString::fromUtf8(texte);
        SCOPED_TRACE(nom.toStdString());
        faux = {};
        ecrirefichier(maj(), fichierenregistrements({"MAJQZ", nom, "FINI"}));
        EXPECT_FALSE(installe());
        EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{echeccopie(nom)});
        EXPECT_EQ(contenudossier(racine.path()), avant);
        EXPECT_EQ(lirefichier(racine.filePath("x")), QByteArray("hors du produit"));
    }
}

// The publisher's key in the product folder proves the lists on a
// publisher's machine; in a group's folder it stops every update. An update
// file never puts one there, nor replaces one: it fails like a missing file,
// what it copied before stays. A file of that name in a sub-folder is an
// ordinary file.
TEST_F(Installation, LaCleDeLEditeurNEstJamaisInstallee)
{
    ecrirefichier(cle() + "/A.DAT", "a");
    ecrirefichier(cle() + "/VELORINE.PUB", "clé d'un inconnu");
    ecrirefichier(cle() + "/DONNEES/VELORINE.PUB", "donnée");
    for (const bool avantcle : {false, true}) {
        for (const char* const texte :
             {"VELORINE.PUB", "velorine.pub", ".\\Velorine.Pub", "DONNEES\\..\\VELORINE.PUB"}) {
            const QString nom = QString::fromUtf8(texte);
            SCOPED_TRACE(nom.toStdString() + (avantcle ? ", key already there" : ""));
            QDir(produit()).removeRecursively();
            QDir().mkpath(produit());
            if (avantcle)
                ecrirefichier(produit() + "/VELORINE.PUB", "clé de l'éditeur");
            faux = {};
            ecrirefichier(maj(), fichierenregistrements({"MAJQZ", "A.DAT", nom, "FINI"}));
            EXPECT_FALSE(installe());
            EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{echeccopie(nom)});
            EXPECT_EQ(lirefichier(produit() + "/A.DAT"), QByteArray("a"));
            EXPECT_EQ(contenudossier(produit()),
                      avantcle ? (QStringList{"A.DAT", "VELORINE.PUB"}) : QStringList{"A.DAT"});
            if (avantcle) {
                EXPECT_EQ(lirefichier(produit() + "/VELORINE.PUB"), QByteArray("clé de l'éditeur"));
            }
        }
    }
    QDir(produit()).mkpath("DONNEES");
    faux = {};
    ecrirefichier(maj(), fichierenregistrements({"MAJQZ", "DONNEES\\VELORINE.PUB", "FINI"}));
    EXPECT_TRUE(installe());
    EXPECT_EQ(lirefichier(produit() + "/DONNEES/VELORINE.PUB"), QByteArray("donnée"));
}

TEST_F(Installation, UnNomRemplaceLeFichierExistantSansEgardALaCasse)
{
    ecrirefichier(cle() + "/lecon.dat", "neuf");
    ecrirefichier(produit() + "/Lecon.Dat", "vieux");
    ecrirefichier(maj(), fichierenregistrements({"MAJQZ", "LECON.DAT", "FINI"}));
    EXPECT_TRUE(installe());
    EXPECT_EQ(contenudossier(produit()), (QStringList{"Donnees", "Lecon.Dat"}));
    EXPECT_EQ(lirefichier(produit() + "/Lecon.Dat"), QByteArray("neuf"));
}

// Names made by the run itself are found by its later names in another
// case: a file the update file names twice is one file, the last copy
// winning, in the product as on the medium.
TEST_F(Installation, UnFichierNeufNommeDeuxFoisEstUnSeulFichier)
{
    ecrirefichier(cle() + "/DONNEES/Neuf.dat", "premier");
    ecrirefichier(cle() + "/DONNEES/NEUF.DAT", "second");
    ecrirefichier(maj(), fichierenregistrements(
                             {"MAJQZ", "Donnees\\Neuf.dat", "donnees\\NEUF.DAT", "DONNEES\\neuf.dat", "FINI"}));
    EXPECT_TRUE(installe());
    EXPECT_EQ(contenudossier(produit() + "/Donnees"), QStringList{"Neuf.dat"});
    // "neuf.dat" is closer to "Neuf.dat" than to "NEUF.DAT" on the medium.
    EXPECT_EQ(lirefichier(produit() + "/Donnees/Neuf.dat"), QByteArray("premier"));
}

TEST_F(Installation, LeDossierSourceEstCeluiDeLaListeDesFichiers)
{
    QTemporaryDir ailleurs;
    ecrirefichier(ailleurs.filePath("A.DAT"), "de la liste");
    ecrirefichier(cle() + "/A.DAT", "à côté du fichier");
    ecrirefichier(maj(), fichierenregistrements({"MAJQZ", "A.DAT", "FINI"}));
    EXPECT_TRUE(installe(maj(), ailleurs.path()));
    EXPECT_EQ(lirefichier(produit() + "/A.DAT"), QByteArray("de la liste"));
}

TEST_F(Installation, DestinationImpossibleLaisseLaCibleIntacte)
{
    ecrirefichier(cle() + "/A.DAT", "a");
    QDir(produit()).mkdir("A.DAT"); // a folder where the file should go
    ecrirefichier(produit() + "/A.DAT/garde", "g");
    ecrirefichier(maj(), fichierenregistrements({"MAJQZ", "A.DAT", "FINI"}));
    EXPECT_FALSE(installe());
    EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{echeccopie("A.DAT")});
    EXPECT_EQ(contenudossier(produit()), (QStringList{"A.DAT", "A.DAT/garde", "Donnees"}));
}

TEST_F(Installation, SousDossierAbsentDuProduit)
{
    QDir(cle()).mkpath("NEUF");
    ecrirefichier(cle() + "/NEUF/A.DAT", "a");
    ecrirefichier(maj(), fichierenregistrements({"MAJQZ", "NEUF\\A.DAT", "FINI"}));
    EXPECT_FALSE(installe());
    EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{echeccopie("NEUF\\A.DAT")});
}

TEST_F(Installation, FenteRestéeOuverteEstFermeeDAbord)
{
    ecrirefichier(maj(), fichierenregistrements({"MAJQZ", "FINI"}));
    etat.fente.ouvrirenreg(racine.filePath("reste.ouvert"));
    EXPECT_TRUE(installe());
    EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{reussite});
}

TEST_F(Installation, GardeLesDroitsDeLaSource)
{
    ecrirefichier(cle() + "/OUTIL", "#!/bin/sh\n");
    ::chmod(QFile::encodeName(cle() + "/OUTIL").constData(), 0755);
    ecrirefichier(maj(), fichierenregistrements({"MAJQZ", "OUTIL", "FINI"}));
    EXPECT_TRUE(installe());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(produit() + "/OUTIL").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(Installation, DisquePleinNeLaissePasDeFichierAMoitieEcrit)
{
    // A tiny file system as the product folder.
    const DisqueMinuscule disque(produit(), QStringLiteral("64k"));
    if (!disque.pret())
        GTEST_SKIP() << disque.raison().toStdString();

    const QByteArray ancien(40 * 1024, 'o');
    ecrirefichier(produit() + "/GROS.DAT", ancien);
    ecrirefichier(cle() + "/GROS.DAT", QByteArray(60 * 1024, 'n'));
    ecrirefichier(maj(), fichierenregistrements({"MAJQZ", "GROS.DAT", "FINI"}));

    EXPECT_FALSE(installe());
    EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{echeccopie("GROS.DAT")});
    EXPECT_EQ(lirefichier(produit() + "/GROS.DAT"), ancien);
    EXPECT_EQ(contenudossier(produit()), QStringList{"GROS.DAT"});
}

// No update file may write the record of the signed list versions accepted:
// it would let an old list in again. It fails like a missing file.
TEST_F(Installation, UnFichierDeMiseAJourNEcritPasLaVersionAcceptee)
{
    ecrirefichier(produit() + "/.velorine-origine", "1000\n");
    for (const char* const texte : {".velorine-origine", ".VELORINE-ORIGINE", "DONNEES\\.Velorine-Origine"}) {
        const QString nom = QString::fromUtf8(texte);
        SCOPED_TRACE(nom.toStdString());
        faux = {};
        ecrirefichier(cle() + "/" + QString(nom).replace(u'\\', u'/'), "0\n");
        ecrirefichier(maj(), fichierenregistrements({"MAJQZ", nom, "FINI"}));
        EXPECT_FALSE(installe());
        EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{echeccopie(nom)});
        EXPECT_EQ(lirefichier(produit() + "/.velorine-origine"), QByteArray("1000\n"));
        EXPECT_FALSE(QFileInfo::exists(produit() + "/Donnees/.Velorine-Origine"));
    }
}

// The copies wait in batches and are put in place together. A failure at
// the n-th file leaves the product as copying one file at a time would:
// the files before it installed, it and those after it as they were, its
// name in the message. A missing source fails at the copy; a folder in the
// target's place fails only at the rename, once the batch is flushed.
TEST_F(Installation, UnEchecAuNiemeFichierDUnLotLaisseLesPrecedentsInstallesEtRienApres)
{
    constexpr int nombre = 8;
    for (const bool dossier : {false, true}) {
        for (const int n : {1, 3, nombre}) {
            SCOPED_TRACE(QStringLiteral("n = %1, %2").arg(n).arg(dossier ? "dossier" : "absent").toStdString());
            QDir(produit()).removeRecursively();
            QDir(cle()).removeRecursively();
            QDir().mkpath(produit());
            QDir().mkpath(cle());
            QStringList enregs{"MAJQZ"};
            for (int i = 1; i <= nombre; ++i) {
                const QString nom = QStringLiteral("F%1.DAT").arg(i);
                enregs << nom;
                if (i == n && dossier)
                    QDir(produit()).mkpath(nom + "/plein/");
                else
                    ecrirefichier(produit() + "/" + nom, "ancien " + QByteArray::number(i));
                if (i != n || dossier)
                    ecrirefichier(cle() + "/" + nom, "neuf " + QByteArray::number(i));
            }
            enregs << "FINI";
            ecrirefichier(maj(), fichierenregistrements(enregs));
            faux = {};

            EXPECT_FALSE(installe());
            EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{echeccopie(QStringLiteral("F%1.DAT").arg(n))});
            EXPECT_FALSE(etat.fente.ouverte());
            for (int i = 1; i <= nombre; ++i) {
                if (i == n && dossier)
                    continue;
                EXPECT_EQ(lirefichier(produit() + QStringLiteral("/F%1.DAT").arg(i)),
                          (i < n ? "neuf " : "ancien ") + QByteArray::number(i))
                    << i;
            }
            // No temporary file stays behind (the folder in a target's
            // place is listed with its sub-folder).
            EXPECT_EQ(contenudossier(produit()).size(), nombre + (dossier ? 1 : 0))
                << contenudossier(produit()).join(u' ').toStdString();
        }
    }
}

// Waiting copies hold disk space that copying one at a time would have
// freed: when a copy finds the disk full, the batch goes in place first and
// the copy is tried again, so the update succeeds where it succeeded one
// file at a time. A tmpfs of 64 KiB holding two files of 20 KiB receives
// three of 20 KiB, two of them replacing the old ones.
TEST_F(Installation, UnLotQuiRemplitLeDisqueEstPlaceAvantDeReessayer)
{
    const DisqueMinuscule disque(produit(), QStringLiteral("64k"));
    if (!disque.pret())
        GTEST_SKIP() << disque.raison().toStdString();

    for (const char* nom : {"A.DAT", "B.DAT"})
        ecrirefichier(produit() + "/" + nom, QByteArray(20 * 1024, 'o'));
    for (const char* nom : {"A.DAT", "B.DAT", "C.DAT"})
        ecrirefichier(cle() + "/" + nom, QByteArray(20 * 1024, nom[0]));
    ecrirefichier(maj(), fichierenregistrements({"MAJQZ", "A.DAT", "B.DAT", "C.DAT", "FINI"}));

    EXPECT_TRUE(installe());
    EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{reussite});
    for (const char* nom : {"A.DAT", "B.DAT", "C.DAT"})
        EXPECT_EQ(lirefichier(produit() + "/" + nom), QByteArray(20 * 1024, nom[0])) << nom;
    EXPECT_EQ(contenudossier(produit()), (QStringList{"A.DAT", "B.DAT", "C.DAT"}));
}
