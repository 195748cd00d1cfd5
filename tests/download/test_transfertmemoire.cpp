// The in-memory transfer engine of the tests: what it serves, what it
// records, how it fails, and the states it tells, as the tests of the steps
// rely on them.

#include "transfertmemoire.h"

#include <gtest/gtest.h>
#include <vector>

using namespace velorine;
using namespace velorine::test;

namespace {

// A sink that keeps the body and what the engine told it; fails past
// borne bytes when given one.
class PuitsTest : public Puits {
public:
    // With borne at -1 there is no limit. Otherwise a write that would take the body past borne
    // bytes throws Echec before appending, so the body keeps only earlier whole writes. With borne
    // 5 and 4 bytes held, a 4-byte write gives 8 > 5 and throws, leaving 4.
    void ecrire(const char* octets, std::size_t nombre) override
    {
        if (borne >= 0 && corps.size() + static_cast<qsizetype>(nombre) > borne)
            throw Echec("disque plein");
        corps.append(octets, static_cast<qsizetype>(nombre));
    }
    // Empties the body and counts the call, so a test can tell a whole resend (one call) from a
    // kept start that got only the rest (none).
    void recommencer() override
    {
        corps.clear();
        ++recommencements;
    }
    // Hands the engine whatever the test put in demande: a default Requete for a plain fetch, or a
    // start byte and validators for the rest of a file or a conditional fetch.
    Requete entamer() override { return demande; }
    void validateurs(const Validateurs& v) override { vus = v; }
    void inchange() override { ++inchanges; }

    Requete demande;
    QByteArray corps;
    Validateurs vus;
    int recommencements = 0;
    int inchanges = 0;
    qsizetype borne = -1;
};

class SuiviTest : public SuiviTransfert {
public:
    void etatchange(EtatTransfert etat) override { etats.push_back(static_cast<int>(etat)); }
    void progression(long long r, long long t) override
    {
        recus = r;
        total = t;
    }
    std::vector<int> etats;
    long long recus = -1;
    long long total = -1;
};

const QString adresse = QStringLiteral("http://serveur.test/f.dat");
// The states a full fetch reports, in order. The other tests compare their runs with it: a missing
// file stops after 7 and ends in 11, and an unchanged file lacks 8.
const std::vector<int> complet{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};

class Memoire : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.taillemorceau = 4;
        // The served validators leave the length at -1, and the first test expects 10 back, the
        // length of the served bytes.
        t.servir(adresse, "0123456789", Validateurs{"\"e1\"", 1000, -1, true});
    }
    TransfertMemoire t;
    PuitsTest puits;
    SuiviTest suivi;
};

TEST_F(Memoire, ServitLesOctetsEtLesValidateursEtNoteLaDemande)
{
    t.ouvrirurl(adresse, Provenance::Liste, puits, suivi);
    EXPECT_EQ(puits.corps, QByteArray("0123456789"));
    EXPECT_EQ(puits.vus, (Validateurs{"\"e1\"", 1000, 10, true}));
    EXPECT_EQ(suivi.etats, complet);
    EXPECT_EQ(suivi.recus, 10);
    EXPECT_EQ(suivi.total, 10);
    ASSERT_EQ(t.demandes.size(), 1u);
    EXPECT_EQ(t.demandes[0].adresse, adresse);
    EXPECT_EQ(t.demandes[0].provenance, Provenance::Liste);
    // The journal keeps only the method and path of each request.
    EXPECT_EQ(t.journal(), QStringList{"GET /f.dat"});
}

TEST_F(Memoire, UneAdresseNonServieEstUnFichierAbsent)
{
    EXPECT_THROW(t.ouvrirurl(QStringLiteral("http://serveur.test/rien"), Provenance::Liste, puits, suivi), EchecAbsent);
    EXPECT_EQ(suivi.etats, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 11}));
    EXPECT_EQ(t.journal(), QStringList{"GET /rien"});
}

TEST_F(Memoire, UnEchecDeConnexionSeTermineParLEtatErreur)
{
    t.echouer(adresse, TransfertMemoire::Panne::Echec);
    try {
        t.ouvrirurl(adresse, Provenance::Liste, puits, suivi);
        ADD_FAILURE() << "pas d'échec";
    } catch (const EchecAbsent&) {
        ADD_FAILURE() << "un échec de connexion n'est pas un fichier absent";
    } catch (const Echec&) {
    }
    EXPECT_EQ(suivi.etats, (std::vector<int>{1, 2, 3, 11}));
    EXPECT_TRUE(puits.corps.isEmpty());
}

// Cut after 6 bytes, then the rest asked of the same file: only the rest
// comes; asked of a file that changed, the whole file comes again.
TEST_F(Memoire, UneCoupurePuisLaSuite)
{
    // The cut comes after 6 bytes, so the sink holds "012345" when Echec is thrown.
    t.echouer(adresse, TransfertMemoire::Panne::Coupure, 6);
    EXPECT_THROW(t.ouvrirurl(adresse, Provenance::Liste, puits, suivi), Echec);
    EXPECT_EQ(puits.corps, QByteArray("012345"));
    EXPECT_EQ(suivi.etats.back(), 11);

    t.echouer(adresse, TransfertMemoire::Panne::Aucune);
    // The sink already holds the first 6 bytes. Asking from 6 under the served tag appends "6789"
    // with no restart, and the request is recorded with that start and tag.
    puits.demande = Requete{6, false, Validateurs{"\"e1\"", 1000, 10, true}};
    t.ouvrirurl(adresse, Provenance::Liste, puits, suivi);
    EXPECT_EQ(puits.corps, QByteArray("0123456789"));
    EXPECT_EQ(puits.recommencements, 0);
    EXPECT_EQ(t.demandes.back().requete.debut, 6);
    EXPECT_EQ(t.demandes.back().requete.si.etag, QByteArray("\"e1\""));

    // Same start but a tag the server does not hold: the engine restarts the sink, which drops the
    // kept bytes, and all ten bytes are sent.
    puits.corps = "012345";
    puits.demande.si.etag = "\"autre\"";
    t.ouvrirurl(adresse, Provenance::Liste, puits, suivi);
    EXPECT_EQ(puits.corps, QByteArray("0123456789"));
    EXPECT_EQ(puits.recommencements, 1);
}

TEST_F(Memoire, UnFichierInchangeNEnvoiePasDeCorps)
{
    // A conditional fetch under the served validators calls inchange once and sends no body.
    puits.demande = Requete{0, true, Validateurs{"\"e1\"", 1000, 10, true}};
    t.ouvrirurl(adresse, Provenance::Liste, puits, suivi);
    EXPECT_EQ(puits.inchanges, 1);
    EXPECT_TRUE(puits.corps.isEmpty());
    EXPECT_TRUE(t.demandes.back().requete.sichange);
    EXPECT_EQ(suivi.etats, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9, 10, 12}));
}

// A cancel on demand, or from the event loop while the body comes: the
// fetch fails without the error state; a cancel with no fetch does nothing.
TEST_F(Memoire, UneAnnulationArreteLeTransfertSansEtatErreur)
{
    t.annuler();
    // The annuler call above runs with no fetch and leaves this one alone. This fetch stops
    // through the Annulation failure after 4 bytes and ends in state 8, not 11.
    t.echouer(adresse, TransfertMemoire::Panne::Annulation, 4);
    EXPECT_THROW(t.ouvrirurl(adresse, Provenance::Liste, puits, suivi), Echec);
    EXPECT_EQ(puits.corps, QByteArray("0123"));
    EXPECT_EQ(suivi.etats.back(), 8);

    t.echouer(adresse, TransfertMemoire::Panne::Aucune);
    PuitsTest autre;
    // pendant is called as bytes arrive. Cancelling once 8 have come stops the fetch with
    // "01234567" in the sink.
    t.pendant = [&](const QString&, long long recus) {
        if (recus == 8)
            t.annuler();
    };
    EXPECT_THROW(t.ouvrirurl(adresse, Provenance::Liste, autre, suivi), Echec);
    EXPECT_EQ(autre.corps, QByteArray("01234567"));
    EXPECT_EQ(t.annulations, 2);
}

TEST_F(Memoire, UnPuitsQuiEchoueEstUnEchecDEcriture)
{
    // A sink that refuses a write makes the fetch throw EchecPuits and end in state 8.
    puits.borne = 5;
    EXPECT_THROW(t.ouvrirurl(adresse, Provenance::Liste, puits, suivi), EchecPuits);
    EXPECT_EQ(suivi.etats.back(), 8);
}

TEST_F(Memoire, UneListeNeNommePasDeFichierLocalEtUneAdresseSansHoteNAtteintAucunServeur)
{
    t.servir(QStringLiteral("file:///etc/passwd"), "secret");
    EXPECT_THROW(t.ouvrirurl(QStringLiteral("file:///etc/passwd"), Provenance::Liste, puits, suivi), Echec);
    EXPECT_TRUE(puits.corps.isEmpty());
    t.ouvrirurl(QStringLiteral("file:///etc/passwd"), Provenance::Reglages, puits, suivi);
    EXPECT_EQ(puits.corps, QByteArray("secret"));
    // An address without a host reaches no server.
    EXPECT_THROW(t.ouvrirurl(QString(), Provenance::Reglages, puits, suivi), Echec);
    EXPECT_EQ(t.demandes.size(), 3u);
    EXPECT_EQ(t.journal(), QStringList());
}

} // namespace
