// The download window feuilleFTP with real widgets: its design, its load and
// the load's failure, the three steps in order, "Annuler" during a step, the
// closings, the dial-up question and the status line.

#include "dossiers.h"
#include "etapesfactices.h"
#include "faux.h"
#include "download/feuilleftp.h"
#include "platform/fenetres.h"
#include "download/texteetat.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace velorine;
using namespace velorine::test;

namespace {

// The boxes are compared with == against every box the fake dialogues recorded, so icon, title and
// text must match the window's exactly; this is the one shown when a settings file cannot be read.
const Boite lectureimpossible{Icone::Erreur, QStringLiteral("Lecture impossible"),
                              QStringLiteral("Lecture imposible sur le disque.")};
// The question asked when the window closes while the dial-up connection is up; questions() counts
// only this box among all the recorded ones.
const Boite fermerconnexion{Icone::Question, QStringLiteral("Navigation terminée"),
                            QStringLiteral("Voulez-vous fermer la connexion ?")};

// A transfer that waits, with the event loop running, until it is cancelled.
class TransfertEnAttente : public Transfert {
public:
    // Records the address, reports Recherche so the status line changes, then spins a nested event
    // loop so that timers and clicks queued by the test can run; once annuler quits the loop, the
    // fetch always ends by throwing Echec, as a cancelled fetch does.
    void ouvrirurl(const QString& adresse, Provenance, Puits&, SuiviTransfert& suivi) override
    {
        adresses.append(adresse);
        suivi.etatchange(EtatTransfert::Recherche);
        boucle_.exec();
        throw Echec("transfert annulé");
    }
    // Counts the cancels and ends the nested loop, which makes ouvrirurl return through its throw.
    void annuler() override
    {
        ++annulations;
        boucle_.quit();
    }
    QStringList adresses;
    int annulations = 0;

private:
    QEventLoop boucle_;
};

// A sink that drops every byte; the waiting transfer never writes to it anyway.
class PuitsNul : public Puits {
public:
    void ecrire(const char*, std::size_t) override {}
};

// A fetch's observer that tells the window, as the real steps' does.
class SuiviFenetre : public SuiviTransfert {
public:
    // Passes each state straight to HoteEtapes::etattransfert, the path by which the status line
    // "Labet" is updated.
    explicit SuiviFenetre(HoteEtapes& fenetre) : fenetre_(fenetre) {}
    void etatchange(EtatTransfert etat) override { fenetre_.etattransfert(etat); }

private:
    HoteEtapes& fenetre_;
};

// Counts the times a widget was shown.
class Apparitions : public QObject {
public:
    explicit Apparitions(QWidget* w) { w->installEventFilter(this); }
    // Returning false lets every event go on to the widget; only Show events are counted, so
    // nombre is how many times the window actually appeared.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            ++nombre;
        return false;
    }
    int nombre = 0;
};

// Members are built in declaration order, so services is taken from faux and the window is built
// last, on etat, services and etapes, which therefore outlive it.
class FeuilleFTP : public ::testing::Test {
protected:
    // Each test starts from a fresh folder holding the settings file, the level file and a stale
    // list that a run is expected to remove.
    void SetUp() override
    {
        etapes.reinitialiser();
        etat.dossierproduit = dossier.path();
        // Six filler records put the list address in the seventh record; its surrounding spaces
        // are kept, and the tests expect etat.adresseliste to keep them too.
        QStringList paranet(6, QStringLiteral("x"));
        paranet.append(QStringLiteral(" http://127.0.0.1:9/LISTE.MAJ "));
        ecrirefichier(chemin("PARANET.LST"), fichierenregistrements(paranet));
        // Twenty-three empty records put the level " 5" in the twenty-fourth, which a good load
        // turns into versionactuelle 5.
        QStringList tempo(23, QString());
        tempo.append(QStringLiteral(" 5"));
        ecrirefichier(chemin("TEMPO.QZS"), fichierenregistrements(tempo));
        // Stale content; every completed or failed run in these tests checks that this file no
        // longer exists.
        ecrirefichier(chemin("LISTE.MAJ"), "ancienne liste");
    }
    // Clears the fake steps' bodies and recorded calls, so nothing set by one test reaches the
    // next.
    void TearDown() override { etapes.reinitialiser(); }

    QString chemin(const QString& nom) const { return QDir(dossier.path()).filePath(nom); }
    // Looks a child up by object name; findChild gives nullptr when no child has that name, and
    // most callers dereference the result directly.
    template <class T>
    T* controle(const char* nom) const
    {
        return fenetre.findChild<T*>(QString::fromLatin1(nom));
    }
    QString labet() const { return controle<QLabel>("Labet")->text(); }
    int questions() const
    {
        return static_cast<int>(
            std::count(faux.dialogues.boites.begin(), faux.dialogues.boites.end(), fermerconnexion));
    }

    QTemporaryDir dossier;
    Etat etat;
    Faux faux;
    Services services = faux.services();
    EtapesFactices etapes;
    feuilleFTP fenetre{etat, services, etapes};
};

struct Placement {
    const char* nom;
    int gauche, haut, largeur, hauteur;
};

} // namespace

// Every state from 0 to 12 has a text, 0's being empty and 10 and 12 sharing one; any other value,
// including the 16-bit extremes, has none.
TEST(TexteEtat, ChaqueEtatASonTexte)
{
    const std::pair<int, const char16_t*> cas[] = {
        {0, u""},
        {1, u"Recherche de l'hôte"},
        {2, u"L'hôte a été trouvé"},
        {3, u"Connexion en cours avec le serveur"},
        {4, u"Connexion établie"},
        {5, u"Demande de données"},
        {6, u"Demande acceptée"},
        {7, u"Réponse du serveur"},
        {8, u"Réception des données"},
        {9, u"Déconnexion du serveur"},
        {10, u"Transfert terminé"},
        {11, u"Erreur de transmission"},
        {12, u"Transfert terminé"},
    };
    for (const auto& [etat, texte] : cas) {
        ASSERT_TRUE(texteetat(static_cast<EtatTransfert>(etat)).has_value()) << etat;
        EXPECT_EQ(*texteetat(static_cast<EtatTransfert>(etat)), QString::fromUtf16(texte)) << etat;
    }
    for (int autre : {-1, 13, -32768, 32767})
        EXPECT_FALSE(texteetat(static_cast<EtatTransfert>(autre)).has_value()) << autre;
    // The names of the states are their numbers.
    EXPECT_EQ(static_cast<int>(EtatTransfert::Recherche), 1);
    EXPECT_EQ(static_cast<int>(EtatTransfert::Reception), 8);
    EXPECT_EQ(static_cast<int>(EtatTransfert::Termine), 12);
}

// Drives states 0 to 12 through an observer, as a real fetch does, and checks the status line
// after each one.
TEST_F(FeuilleFTP, LaLigneDEtatSuitLesEtatsDuTransfert)
{
    // The states come as a fetch's observer tells them, during a step of
    // the loaded window.
    bool vus = false;
    etapes.corpscartesnet = [&](Etat&, Services&, HoteEtapes& f) {
        f.Label1(QStringLiteral("Transfert du fichier 1 / 2"));
        SuiviFenetre suivi(f);
        const auto etatnumero = [&](int numero) { suivi.etatchange(static_cast<EtatTransfert>(numero)); };
        for (int etat = 0; etat <= 12; ++etat) {
            etatnumero(etat);
            EXPECT_EQ(labet(), *texteetat(static_cast<EtatTransfert>(etat))) << etat;
        }
        // After state 11, the unknown values -1 and 13 leave the line as it was instead of
        // clearing it; state 0 does clear it.
        etatnumero(11);
        etatnumero(-1);
        EXPECT_EQ(labet(), QStringLiteral("Erreur de transmission"));
        etatnumero(13);
        EXPECT_EQ(labet(), QStringLiteral("Erreur de transmission"));
        etatnumero(10);
        etatnumero(12);
        EXPECT_EQ(labet(), QStringLiteral("Transfert terminé"));
        etatnumero(0);
        EXPECT_EQ(labet(), QString());
        // The file counter never follows the states; nothing else happened.
        EXPECT_EQ(controle<QLabel>("Label1")->text(), QStringLiteral("Transfert du fichier 1 / 2"));
        EXPECT_TRUE(faux.dialogues.boites.empty());
        // Reporting states never counts as a cancel: no abandon and no cancel of the absent
        // transfer.
        EXPECT_FALSE(etat.abandon);
        EXPECT_EQ(faux.transfertabsent.annulations, 0);
        vus = true;
    };
    // The last step unloads the window, as a finished run does.
    etapes.corpstesparti = [&](Etat&, Services&, HoteEtapes& f) { f.decharger(); };
    fenetre.montrer();
    EXPECT_TRUE(vus);
}

TEST_F(FeuilleFTP, LaBarreSuitLesOctetsDuFichierCourant)
{
    auto* barre = controle<QProgressBar>("progression");
    EXPECT_TRUE(barre->isHidden());
    // Columns are bytes received, total, expected maximum and expected value. The bar works in
    // thousandths of a total, so a total beyond int fits: 1'500'000'000 / 3'000'000'000 gives 500
    // of 1000. A total of zero or less gives maximum 0, and the value (-1) is left unchecked.
    const std::tuple<long long, long long, int, int> cas[] = {
        {0, 3'000'000'000LL, 1000, 0}, // larger than an int
        {1'500'000'000LL, 3'000'000'000LL, 1000, 500},
        {3'000'000'000LL, 3'000'000'000LL, 1000, 1000},
        {7, 0, 0, -1}, // no size announced
        {7, -1, 0, -1},
    };
    for (const auto& [recus, total, maximum, valeur] : cas) {
        fenetre.progression(recus, total);
        EXPECT_FALSE(barre->isHidden());
        EXPECT_EQ(barre->maximum(), maximum) << recus << " / " << total;
        if (valeur >= 0) {
            EXPECT_EQ(barre->value(), valeur) << recus << " / " << total;
        }
    }
    // Ending the progress hides the bar again.
    fenetre.finprogression();
    EXPECT_TRUE(barre->isHidden());
    // The bar is an addition: the controls of the design stay where they are.
    EXPECT_EQ(controle<QLabel>("Label1")->geometry(), twips(360, 1200, 6855, 495));
    EXPECT_EQ(controle<QPushButton>("Command2")->geometry(), twips(2880, 1920, 1215, 375));
}

// Sizes and positions are given in twips and converted with twips() before being compared with
// pixel geometry.
TEST_F(FeuilleFTP, Dessin)
{
    EXPECT_EQ(fenetre.objectName(), QStringLiteral("feuilleFTP"));
    EXPECT_EQ(fenetre.windowTitle(), QStringLiteral("Mise à jour automatique"));
    EXPECT_EQ(fenetre.size(), QSize(twips(7305), twips(2535)));
    EXPECT_EQ(fenetre.palette().color(QPalette::Window), QColor(247, 247, 225));
    const QImage icone = fenetre.windowIcon().pixmap(16, 16).toImage();
    ASSERT_FALSE(icone.isNull());
    // Every pixel of the 16×16 icon must be fully transparent.
    for (int y = 0; y < icone.height(); ++y)
        for (int x = 0; x < icone.width(); ++x)
            ASSERT_EQ(qAlpha(icone.pixel(x, y)), 0);

    const Placement placements[] = {
        {"Image1", 360, 240, 480, 480},   {"Image2", 600, 480, 480, 480},      {"Labet", 1440, 360, 5535, 315},
        {"Label1", 360, 1200, 6855, 495}, {"Command2", 2880, 1920, 1215, 375}, {"List1", 4560, 0, 1335, 840},
    };
    for (const Placement& p : placements) {
        const QWidget* w = fenetre.findChild<QWidget*>(QString::fromLatin1(p.nom));
        ASSERT_NE(w, nullptr) << p.nom;
        EXPECT_EQ(w->geometry(), QRect(twips(p.gauche), twips(p.haut), twips(p.largeur), twips(p.hauteur))) << p.nom;
    }
    for (const char* image : {"Image1", "Image2"}) {
        const QPixmap pm = controle<QLabel>(image)->pixmap();
        EXPECT_EQ(pm.size(), QSize(32, 32)) << image;
    }
    // The computer lies over the globe.
    EXPECT_GT(fenetre.children().indexOf(controle<QLabel>("Image2")),
              fenetre.children().indexOf(controle<QLabel>("Image1")));

    const QLabel* l = controle<QLabel>("Labet");
    EXPECT_EQ(l->text(), QStringLiteral("Télécharger un fichier"));
    EXPECT_TRUE(l->autoFillBackground());
    EXPECT_EQ(l->palette().color(QPalette::Window), QColor(247, 247, 225));
    EXPECT_EQ(l->font().pointSizeF(), 9.75);
    EXPECT_TRUE(l->alignment() & Qt::AlignLeft);

    const QLabel* c = controle<QLabel>("Label1");
    EXPECT_EQ(c->text(), QString());
    EXPECT_EQ(c->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_FALSE(c->autoFillBackground());
    EXPECT_TRUE(c->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(c->font().pointSizeF(), 13.5);

    EXPECT_EQ(controle<QPushButton>("Command2")->text(), QStringLiteral("Annuler"));
    EXPECT_TRUE(controle<QListWidget>("List1")->isHidden());
    const QProgressBar* barre = controle<QProgressBar>("progression");
    ASSERT_NE(barre, nullptr);
    EXPECT_TRUE(barre->isHidden());
    // In the band between the file counter and the button.
    EXPECT_GE(barre->geometry().top(), c->geometry().bottom());
    EXPECT_LT(barre->geometry().bottom(), controle<QPushButton>("Command2")->geometry().top());
}

TEST_F(FeuilleFTP, LectureImpossibleSignaleeUneFoisEtFenetreJamaisMontree)
{
    QFile::remove(chemin("PARANET.LST"));
    // A folder under the file's name makes the open fail while the name still exists.
    ASSERT_TRUE(QDir(dossier.path()).mkdir("PARANET.LST")); // cannot be opened
    faux.numerotation.connectee = true;
    // The single answer goes to the close question; false means the connection is not hung up.
    faux.dialogues.reponses = {false};
    Apparitions apparitions(&fenetre);

    fenetre.montrer();

    // The error box comes first and the close question after it, each one exactly once.
    EXPECT_EQ(faux.dialogues.boites, (std::vector<Boite>{lectureimpossible, fermerconnexion}));
    EXPECT_TRUE(etat.abandon);
    EXPECT_FALSE(QFileInfo::exists(chemin("LISTE.MAJ")));
    // No Show event ever reached the window, so the failed load never displayed it.
    EXPECT_EQ(apparitions.nombre, 0);
    EXPECT_FALSE(fenetre.isVisible());
    EXPECT_FALSE(fenetre.controleur().charge());
    // No step runs after a failed load, yet the stale list is removed and both file paths are
    // still set.
    EXPECT_TRUE(etapes.appels.isEmpty());
    EXPECT_FALSE(etat.fente.ouverte());
    EXPECT_EQ(etat.fichierliste, chemin("LISTE.MAJ"));
    EXPECT_EQ(etat.fichiertempo, chemin("TEMPO.QZS"));
}

// A level of 99999 is rejected like an unreadable file; the settings address was already read by
// then, and versionactuelle keeps its earlier value of 3.
TEST_F(FeuilleFTP, NiveauHorsLimitesEstUneLectureImpossible)
{
    QStringList tempo(23, QString());
    tempo.append(QStringLiteral("99999"));
    ecrirefichier(chemin("TEMPO.QZS"), fichierenregistrements(tempo));
    etat.versionactuelle = 3;
    fenetre.montrer();
    EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{lectureimpossible});
    EXPECT_EQ(etat.adresseliste, QStringLiteral(" http://127.0.0.1:9/LISTE.MAJ ")); // read before the failure
    EXPECT_EQ(etat.versionactuelle, 3);
    EXPECT_TRUE(etat.abandon);
    EXPECT_FALSE(etat.fente.ouverte());
}

// Checks what the window looks like during the first step, that a list filled by dresseliste is
// seen by tesparti, and how the run ends.
TEST_F(FeuilleFTP, ChargementPuisLesTroisEtapesDansLOrdre)
{
    QString labetpendantcartesnet;
    bool visiblependantcartesnet = false;
    int cessionsavantetapes = -1;
    etapes.corpscartesnet = [&](Etat&, Services&, HoteEtapes&) {
        labetpendantcartesnet = labet();
        visiblependantcartesnet = fenetre.isVisible();
        cessionsavantetapes = faux.boucle.cessions;
    };
    etapes.corpsdresseliste = [&](Etat&, Services&, HoteEtapes& f) {
        f.viderList1();
        for (const char* e : {" 6", "http://127.0.0.1:9/A.DAT", "A.DAT"})
            f.ajouterList1(QString::fromLatin1(e));
    };
    QStringList listevue;
    etapes.corpstesparti = [&](Etat&, Services&, HoteEtapes& f) {
        listevue = f.List1();
        f.Label1(QStringLiteral("Transfert du fichier 1 / 1"));
        f.decharger(); // as a step does after a failure
    };

    fenetre.montrer();

    EXPECT_EQ(etapes.appels, QStringList({"cartesnet", "dresseliste", "tesparti"}));
    // During the steps the status line shows the load's text, since no state has been reported
    // yet.
    EXPECT_EQ(labetpendantcartesnet, QStringLiteral("Téléchargement du fichier"));
    EXPECT_TRUE(visiblependantcartesnet);
    EXPECT_EQ(cessionsavantetapes, 1); // the load's yield, between the two readings
    EXPECT_EQ(listevue, QStringList({" 6", "http://127.0.0.1:9/A.DAT", "A.DAT"}));
    EXPECT_EQ(etat.adresseliste, QStringLiteral(" http://127.0.0.1:9/LISTE.MAJ "));
    EXPECT_EQ(etat.versionactuelle, 5);
    EXPECT_EQ(etat.fichierliste, chemin("LISTE.MAJ"));
    EXPECT_EQ(etat.fichiertempo, chemin("TEMPO.QZS"));
    EXPECT_FALSE(fenetre.isVisible());
    EXPECT_FALSE(QFileInfo::exists(chemin("LISTE.MAJ")));
    EXPECT_TRUE(faux.dialogues.boites.empty()); // not connected: no question
}

// A failing step unloads the window, yet every step still runs; the second unload asks no second
// question, so only one of the three prepared answers is used.
TEST_F(FeuilleFTP, LesEtapesSuiventMemeApresUnEchecEtLaFenetreSeFermeUneFois)
{
    faux.numerotation.connectee = true;
    faux.dialogues.reponses = {false, false, false};
    int dechargees = 0;
    etapes.corpscartesnet = [&](Etat& e, Services& s, HoteEtapes& f) {
        s.dialogues.message(Icone::Erreur, QStringLiteral("Ouverture impossible"),
                            QStringLiteral("Téléchargement impossible"));
        e.abandon = true;
        f.decharger();
        ++dechargees;
    };
    etapes.corpsdresseliste = [&](Etat& e, Services&, HoteEtapes& f) {
        EXPECT_TRUE(e.abandon);
        f.decharger(); // a second unload changes nothing
    };

    fenetre.montrer();

    EXPECT_EQ(etapes.appels, QStringList({"cartesnet", "dresseliste", "tesparti"}));
    EXPECT_EQ(dechargees, 1);
    EXPECT_EQ(questions(), 1);
    EXPECT_FALSE(fenetre.isVisible());
}

TEST_F(FeuilleFTP, AnnulerPendantUnTransfert)
{
    TransfertEnAttente transfert;
    faux.transfert = &transfert;
    // Taken after faux.transfert is set, so this Services leads the steps to the waiting transfer;
    // this test uses its own window f, not the fixture's.
    Services avecattente = faux.services();
    feuilleFTP f(etat, avecattente, etapes);
    faux.numerotation.connectee = true;
    faux.dialogues.reponses = {true};
    Apparitions apparitions(&f);

    bool revenu = false;
    etapes.corpscartesnet = [&](Etat& e, Services& s, HoteEtapes&) {
        // The fetch of the list, holding the list file open meanwhile.
        e.fente.ouvrirenreg(e.fichierliste);
        // Queued with delay 0, the click can only run once ouvrirurl's nested loop is spinning,
        // which is after the Recherche state has reached the status line.
        QTimer::singleShot(0, &f, [&] {
            EXPECT_EQ(f.findChild<QLabel*>("Labet")->text(), QStringLiteral("Recherche de l'hôte"));
            QTest::mouseClick(f.findChild<QPushButton*>("Command2"), Qt::LeftButton);
        });
        PuitsNul puits;
        SuiviFenetre suivi(f.controleur());
        EXPECT_THROW(s.transfert.ouvrirurl(e.adresseliste, Provenance::Reglages, puits, suivi), Echec);
        revenu = true;
        EXPECT_FALSE(e.fente.ouverte()); // the cancel closed the slot
        EXPECT_TRUE(e.abandon);
    };

    f.montrer();

    EXPECT_TRUE(revenu);
    EXPECT_EQ(transfert.adresses, QStringList{" http://127.0.0.1:9/LISTE.MAJ "});
    EXPECT_EQ(transfert.annulations, 1);
    // The cancel beeps once, cancels the transfer once, yields, then asks the close question; the
    // answer true makes it hang up once.
    EXPECT_EQ(faux.dialogues.bips, 1);
    EXPECT_EQ(faux.boucle.cessions, 2); // the load's yield, the cancel's yield
    EXPECT_EQ(faux.dialogues.boites, std::vector<Boite>{fermerconnexion});
    EXPECT_EQ(faux.numerotation.raccrochages, 1);
    EXPECT_FALSE(QFileInfo::exists(chemin("LISTE.MAJ")));
    EXPECT_TRUE(etat.abandon);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(apparitions.nombre, 1);
    EXPECT_EQ(etapes.appels, QStringList({"cartesnet", "dresseliste", "tesparti"}));
    // The transfer's states no longer reach the unloaded window.
    f.controleur().etattransfert(EtatTransfert::Connexion);
    EXPECT_EQ(f.findChild<QLabel*>("Labet")->text(), QStringLiteral("Recherche de l'hôte"));
}

TEST_F(FeuilleFTP, AnnulerSansFichierNiTransfertBipeEtFerme)
{
    // The first yield is the load's; the second is the one the step makes, so the click lands
    // during the step.
    faux.boucle.declencheur = 2; // the first yield inside a step
    faux.boucle.action = [&] { QTest::mouseClick(controle<QPushButton>("Command2"), Qt::LeftButton); };
    etapes.corpscartesnet = [&](Etat&, Services& s, HoteEtapes&) { s.boucle.ceder(); };

    fenetre.montrer();

    EXPECT_EQ(faux.dialogues.bips, 1);
    // With no fetch running, the cancel still goes to the absent transfer, beeps and sets abandon;
    // with no dial-up connection, no question is asked.
    EXPECT_EQ(faux.transfertabsent.annulations, 1);
    EXPECT_TRUE(etat.abandon);
    EXPECT_FALSE(fenetre.isVisible());
    EXPECT_FALSE(QFileInfo::exists(chemin("LISTE.MAJ")));
    EXPECT_TRUE(faux.dialogues.boites.empty());
}

// Escape changes nothing, however often it comes: the steps run on, nothing
// is cancelled, no beep, the window stays.
TEST_F(FeuilleFTP, EchapNeChangeRien)
{
    bool visible = false;
    faux.boucle.declencheur = 2;
    faux.boucle.action = [&] {
        // Escape goes both to the window and to whatever widget has the focus, five times over.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(&fenetre, Qt::Key_Escape);
            if (QWidget* focus = QApplication::focusWidget())
                QTest::keyClick(focus, Qt::Key_Escape);
        }
        visible = fenetre.isVisible();
    };
    etapes.corpscartesnet = [&](Etat&, Services& s, HoteEtapes&) { s.boucle.ceder(); };
    // The last step leaves as a finished run does: through the unload.
    etapes.corpstesparti = [&](Etat& e, Services&, HoteEtapes&) {
        EXPECT_FALSE(e.abandon);
        fenetre.controleur().decharger();
    };
    fenetre.montrer();
    EXPECT_TRUE(visible);
    EXPECT_EQ(etapes.appels, QStringList({"cartesnet", "dresseliste", "tesparti"}));
    EXPECT_EQ(faux.dialogues.bips, 0);
    EXPECT_EQ(faux.transfertabsent.annulations, 0);
    EXPECT_FALSE(etat.abandon);
}

// "Annuler" is no default button, but with the focus Enter presses it.
TEST_F(FeuilleFTP, EntreeSurAnnulerQuiALeFocusEstAnnuler)
{
    // Same trigger as above; the click comes from Return pressed on the focused button instead of
    // the mouse.
    faux.boucle.declencheur = 2;
    faux.boucle.action = [&] {
        auto* annuler = controle<QPushButton>("Command2");
        EXPECT_FALSE(annuler->isDefault());
        annuler->setFocus();
        QTest::keyClick(annuler, Qt::Key_Return);
    };
    etapes.corpscartesnet = [&](Etat&, Services& s, HoteEtapes&) { s.boucle.ceder(); };
    fenetre.montrer();
    EXPECT_EQ(faux.dialogues.bips, 1);
    EXPECT_TRUE(etat.abandon);
    EXPECT_FALSE(fenetre.isVisible());
}

// Closing the window during a step unloads it at once: by the end of the yield charge() is already
// false.
TEST_F(FeuilleFTP, FermerParLaBarreDeTitrePendantUneEtape)
{
    faux.numerotation.connectee = true;
    faux.boucle.declencheur = 2;
    faux.boucle.action = [&] { fenetre.close(); };
    bool encorecharge = true;
    etapes.corpscartesnet = [&](Etat&, Services& s, HoteEtapes&) {
        s.boucle.ceder();
        encorecharge = fenetre.controleur().charge();
    };

    fenetre.montrer();

    EXPECT_FALSE(encorecharge);
    EXPECT_TRUE(etat.abandon); // the update does not go on behind a closed window
    EXPECT_EQ(faux.transfertabsent.annulations, 1);
    // Unlike Annuler, a close by the title bar does not beep, but it still cancels, sets abandon
    // and asks the connection question once.
    EXPECT_EQ(faux.dialogues.bips, 0);
    EXPECT_EQ(questions(), 1);
    EXPECT_FALSE(QFileInfo::exists(chemin("LISTE.MAJ")));
    EXPECT_FALSE(fenetre.isVisible());
    EXPECT_EQ(etapes.appels, QStringList({"cartesnet", "dresseliste", "tesparti"}));
}

// The second montrer must load the window afresh, not reuse the first run's list or file counter.
TEST_F(FeuilleFTP, ChaqueAffichageRechargeLaFenetre)
{
    etapes.corpstesparti = [&](Etat&, Services&, HoteEtapes& f) {
        f.ajouterList1(QStringLiteral("entrée"));
        f.Label1(QStringLiteral("Transfert du fichier 1 / 1"));
        f.decharger();
    };
    fenetre.montrer();
    // The first run ends with the load's text still shown, since no state was reported.
    EXPECT_EQ(labet(), QStringLiteral("Téléchargement du fichier"));

    QString labetauchargement;
    // Seeded with "?" so that an empty result proves the step really read the controls.
    QStringList listeauchargement{"?"};
    QString label1auchargement{"?"};
    etapes.reinitialiser();
    etapes.corpscartesnet = [&](Etat&, Services&, HoteEtapes& f) {
        listeauchargement = f.List1();
        label1auchargement = controle<QLabel>("Label1")->text();
    };
    etapes.corpstesparti = [&](Etat&, Services&, HoteEtapes& f) { f.decharger(); };
    // A new stale list is removed by the second run as well.
    ecrirefichier(chemin("LISTE.MAJ"), "encore");
    fenetre.montrer();
    EXPECT_EQ(etapes.appels, QStringList({"cartesnet", "dresseliste", "tesparti"}));
    EXPECT_TRUE(listeauchargement.isEmpty());
    EXPECT_EQ(label1auchargement, QString());
    EXPECT_FALSE(QFileInfo::exists(chemin("LISTE.MAJ")));
}

TEST_F(FeuilleFTP, LesEtatsDuTransfertArriventPendantLesEtapes)
{
    std::vector<QString> vus;
    etapes.corpscartesnet = [&](Etat&, Services&, HoteEtapes& f) {
        // State 99 has no text and leaves "Connexion établie" in place.
        for (int e : {1, 4, 99, 12}) {
            f.etattransfert(static_cast<EtatTransfert>(e));
            vus.push_back(labet());
        }
    };
    etapes.corpstesparti = [&](Etat&, Services&, HoteEtapes& f) { f.decharger(); };
    fenetre.montrer();
    EXPECT_EQ(vus, (std::vector<QString>{QStringLiteral("Recherche de l'hôte"), QStringLiteral("Connexion établie"),
                                         QStringLiteral("Connexion établie"), QStringLiteral("Transfert terminé")}));
    // Unloaded, the window no longer follows the transfer's states.
    fenetre.controleur().etattransfert(EtatTransfert::Connexion);
    // Once unloaded, the window ignores states, so the last text stays.
    EXPECT_EQ(labet(), QStringLiteral("Transfert terminé"));
}

TEST_F(FeuilleFTP, QuestionDeLaConnexion)
{
    struct Cas {
        bool connectee;
        std::deque<bool> reponses;
        int questions;
        int raccrochages;
    };
    // Columns: connection up, answers, expected questions and expected hang-ups. The question is
    // asked only when connected, and only the answer true hangs up.
    const Cas cas[] = {
        {false, {}, 0, 0},
        {true, {true}, 1, 1},
        {true, {false}, 1, 0},
    };
    for (const Cas& c : cas) {
        // Each case gets its own fakes and window, so the counts do not add up from one case to
        // the next; etat is shared.
        Faux f;
        f.numerotation.connectee = c.connectee;
        f.dialogues.reponses = c.reponses;
        Services s = f.services();
        feuilleFTP w(etat, s, etapes);
        w.controleur().couper();
        EXPECT_EQ(static_cast<int>(f.dialogues.boites.size()), c.questions);
        for (const Boite& b : f.dialogues.boites)
            EXPECT_EQ(b, fermerconnexion);
        EXPECT_EQ(f.numerotation.raccrochages, c.raccrochages);
    }
}

TEST_F(FeuilleFTP, ChoixAnnulerRelanceLeProduit)
{
    etat.abandon = true;
    // choixannuler clears abandon, starts VELORINE.EXE from the product folder, asks for one
    // termination, then throws FinProcessus.
    EXPECT_THROW(fenetre.controleur().choixannuler(), FinProcessus);
    EXPECT_FALSE(etat.abandon);
    EXPECT_EQ(faux.coquille.demarres, QStringList{chemin("VELORINE.EXE")});
    EXPECT_EQ(faux.coquille.terminaisons, 1);
}

TEST_F(FeuilleFTP, DossierQuiFinitDejaParUnSeparateur)
{
    // A folder already ending in '/' must not give a doubled separator in the file paths.
    etat.dossierproduit = dossier.path() + u'/';
    etapes.corpstesparti = [&](Etat&, Services&, HoteEtapes& f) { f.decharger(); };
    fenetre.montrer();
    EXPECT_EQ(etat.fichierliste, dossier.path() + QStringLiteral("/LISTE.MAJ"));
    EXPECT_EQ(etat.fichiertempo, dossier.path() + QStringLiteral("/TEMPO.QZS"));
    EXPECT_EQ(etat.versionactuelle, 5);
    EXPECT_FALSE(QFileInfo::exists(chemin("LISTE.MAJ")));
}
