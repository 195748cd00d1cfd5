#pragma once
// The download window's test bench: the window's controller driven without
// widgets, a view that records what it shows, the fakes of the services, the
// three real steps, and a product folder at level 2 whose list is served
// either by a loopback HTTP server to the real transfer engine, or by the
// in-memory transfer where a real server adds nothing to the test. The
// tests of the steps, the proof of origin, the resume and the check share it
// (KeePassXC's GuiTestBase plays this part for its windows).

#include "dossiers.h"
#include "faux.h"
#include "produit.h"
#include "serveurs.h"
#include "transfertmemoire.h"
#include "download/controleurfeuille.h"
#include "download/etapes.h"
#include "platform/transfertcurl.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velorine::test {

// What the download window shows, recorded: its list, its file counters,
// the bytes its bar was last told.
class VueTest : public VueFeuille {
public:
    QStringList List1() const override { return liste; }
    void viderList1() override { liste.clear(); }
    void ajouterList1(const QString& entree) override { liste.append(entree); }
    void Label1(const QString& texte) override { legendes.append(texte); }
    void progression(long long recus, long long total) override
    {
        dernierrecus = recus;
        derniertotal = total;
        if (surprogression)
            surprogression(recus, total);
    }
    void finprogression() override { ++finsprogression; }

    QStringList liste;
    QStringList legendes;
    long long dernierrecus = -2;
    long long derniertotal = -2;
    int finsprogression = 0;
    std::function<void(long long recus, long long total)> surprogression;
};

// The download controller, counting what the steps ask of the window and
// noting whether the list was in place when the window was first unloaded
// (the unload deletes it).
class FenetreTest : public ControleurFeuille {
public:
    FenetreTest(Etat& etat, Services& services, Etapes& etapes, VueFeuille& vue)
        : ControleurFeuille(etat, services, etapes, vue), etat_(etat)
    {
    }

    void couper() override
    {
        ++coupures;
        ControleurFeuille::couper();
    }
    void decharger() override
    {
        ++dechargements;
        if (!dechargee) {
            dechargee = true;
            listeenplace = QFileInfo::exists(etat_.fichierliste);
        }
        ControleurFeuille::decharger();
    }
    [[noreturn]] void choixannuler() override
    {
        ++choix;
        ControleurFeuille::choixannuler();
    }

    int coupures = 0;
    int dechargements = 0;
    int choix = 0;
    bool dechargee = false;
    bool listeenplace = false;

private:
    Etat& etat_;
};

// The first record of an update list.
inline const QString marque = QStringLiteral("MAJQZ7INTERNET");

// Boxes as lines "icon|title|text", for readable comparisons.
inline std::vector<std::string> lignesicone(const std::vector<Boite>& boites)
{
    std::vector<std::string> r;
    for (const Boite& b : boites) {
        const char* icone = b.icone == Icone::Erreur        ? "erreur"
                            : b.icone == Icone::Information ? "information"
                                                            : "question";
        r.push_back(std::string(icone) + "|" + b.titre.toStdString() + "|" + b.texte.toStdString());
    }
    return r;
}

// Boxes as "title|text", for comparisons with texts written as constants.
inline QStringList lignes(const std::vector<Boite>& boites)
{
    QStringList r;
    for (const Boite& b : boites)
        r << b.titre + u'|' + b.texte;
    return r;
}

// Who serves the bench's web folder: a real HTTP server on loopback to the
// real engine, or the in-memory transfer (no server, no socket).
enum class Reseau { Boucle, Memoire };

// A product folder at level 2 (record 1 holds the product's own settings)
// whose PARANET.LST names LISTE.MAJ of the served web folder; the engine,
// the fakes and the window: one attempt of the automatic update.
struct BancFeuille : ProduitEtWeb {
    explicit BancFeuille(Reseau r = Reseau::Boucle) : reseau(r)
    {
        if (reseau == Reseau::Boucle)
            serveur = std::make_unique<ServeurHttp>(web);
        etat.dossierproduit = produit;
        ecrireproduit(produit, QStringLiteral(" 2"), url(QStringLiteral("/LISTE.MAJ")),
                      QStringLiteral("reglages du produit"));
    }

    bool pret() const { return prets() && (!serveur || serveur->pret()); }
    QString erreurserveur() const { return serveur ? serveur->erreur() : QString(); }
    // The address of chemin ("/f3.dat") in the served web folder.
    QString url(const QString& chemin) const
    {
        return serveur ? serveur->url(chemin) : QStringLiteral("http://serveur.test") + chemin;
    }
    QString chemin(const QString& nom) const { return produit + u'/' + nom; }
    QString surweb(const QString& nom) const { return web + u'/' + nom; }
    // The payload f<n>.dat.
    static QByteArray contenu(int n) { return QByteArray("Niveau ") + QByteArray::number(n) + "\n"; }
    QByteArray tempo() const { return lirefichier(chemin(QStringLiteral("TEMPO.QZS"))); }
    QString niveaulu() const { return velorine::test::niveaulu(produit); }

    // Serves octets as nom of the web folder (in memory, at once: for a
    // step run without the window's activation).
    void servir(const QString& nom, const QByteArray& octets)
    {
        ecrirefichier(surweb(nom), octets);
        if (!serveur)
            memoire.servir(url(u'/' + nom), octets);
    }
    // The update list served under nom: the marker, then these entries.
    void liste(const QStringList& entrees, const QString& nom = QStringLiteral("LISTE.MAJ"))
    {
        servir(nom, fichierenregistrements(QStringList{marque} + entrees));
    }
    // The requests received, in order: "GET /f3.dat".
    QStringList journal() const { return serveur ? serveur->journal() : memoire.journal(); }

    // In memory, the web folder as it stands is what is served: every file
    // under it, at its path.
    void publier()
    {
        memoire.vider();
        for (const QString& nom : contenudossier(web)) {
            if (QFileInfo(surweb(nom)).isFile())
                memoire.servir(url(u'/' + nom), lirefichier(surweb(nom)));
        }
    }

    // The window shown by the chooser: load, then activation. True when the
    // run handed control back to the product.
    bool activer()
    {
        if (!serveur)
            publier();
        etat.abandon = false;
        try {
            if (!fenetre.charger())
                return false;
            fenetre.activer();
        } catch (const FinProcessus&) {
            return true;
        }
        return false;
    }

    bool relance() const { return faux.coquille.demarres.size() == 1 && faux.coquille.terminaisons == 1; }

    Reseau reseau;
    std::unique_ptr<ServeurHttp> serveur;
    TransfertCurl transfert;
    TransfertMemoire memoire;
    Faux faux;
    Services services = [this] {
        faux.transfert = reseau == Reseau::Memoire ? static_cast<Transfert*>(&memoire) : &transfert;
        return faux.services();
    }();
    Etat etat;
    EtapesInternet etapes;
    VueTest vue;
    FenetreTest fenetre{etat, services, etapes, vue};
};

} // namespace velorine::test
