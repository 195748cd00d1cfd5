#include "download/etapes.h"

#include "base/bavard.h"
#include "base/echec.h"
#include "base/texte.h"
#include "download/avance.h"
#include "download/feuille.h"
#include "download/messageechec.h"
#include "download/partiel.h"
#include "download/origine.h"
#include "download/puitscible.h"
#include "records/donneesproduit.h"
#include "records/dossiersasynchroniser.h"
#include "records/fichieratomique.h"
#include "records/lotaplacer.h"
#include "records/nombres.h"
#include "records/nomswindows.h"
#include "records/versionorigine.h"
#include "download/releve.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velorine {
namespace {

// Fetches adresse into puits; the window's status line follows the states
// and its progress bar the bytes. Throws Echec for a failed or cancelled
// transfer, EchecPuits when the file could not take the bytes. After a
// cancel the window is closed, and is not touched again.
void telecharger(Etat& etat, Services& services, HoteEtapes& fenetre, const QString& adresse, Provenance provenance,
                 Puits& puits)
{
    struct Suivi : SuiviTransfert {
        Etat& etat;
        HoteEtapes& fenetre;
        Suivi(Etat& e, HoteEtapes& f) : etat(e), fenetre(f) {}
        ~Suivi() override
        {
            if (!etat.abandon)
                fenetre.finprogression();
        }
        void etatchange(EtatTransfert e) override { fenetre.etattransfert(e); }
        void progression(long long recus, long long total) override { fenetre.progression(recus, total); }
    } suivi{etat, fenetre};
    services.transfert.ouvrirurl(adresse, provenance, puits, suivi);
}

// Fetches adresse into puits, yields once to the event loop, then readies
// the file to be put in place (its check, if it has one). The file replaces
// its target whole: there is no old file to delete first. Returns the file,
// or nullptr, having written nothing, when the user cancelled meanwhile.
// Only the list address, which the administrator wrote, may name a local
// file; an address read from a downloaded list is http, https or ftp, unless
// the list is itself a local file (provenanceliste). Throws what failed: a
// writing failure (EchecEcriture) when the sink could not take the bytes or
// the file cannot be readied, EchecPreuve when it fails its check, Echec
// when the fetch failed.
FichierAtomique* recevoir(Etat& etat, Services& services, HoteEtapes& fenetre, const QString& adresse,
                          Provenance provenance, PuitsCible& puits)
{
    try {
        telecharger(etat, services, fenetre, adresse, provenance, puits);
    } catch (const EchecPuits& e) {
        // Past its bound the server sent no such file: a fetch failure.
        if (puits.depasse())
            throw Echec(e.what());
        throw;
    } catch (const EchecMensonge&) {
        // A server that lied about the file's length keeps nothing.
        throw;
    } catch (const Echec&) {
        // A large file that broke off is kept for the next run to finish;
        // a cancel keeps nothing.
        if (!etat.abandon)
            puits.garderpartiel();
        throw;
    }
    ignorer([&] { services.boucle.ceder(); });
    if (etat.abandon)
        return nullptr;
    try {
        return &puits.preparer();
    } catch (const EchecPreuve& e) {
        if (!etat.abandon) {
            etat.raisonpreuve = QString::fromUtf8(e.what());
            signalerpreuve(etat.bavard, e);
        }
        throw;
    } catch (const std::exception& e) {
        throw EchecEcriture(e.what());
    }
}

// After a run that accepted a signed list: its version becomes the lowest
// this product folder accepts. A record that cannot be written stops no
// update; the next run accepted writes it.
void retenirversion(const Etat& etat)
{
    if (!etat.manifeste || !etat.manifeste->engagement())
        return;
    try {
        retenirversionorigine(etat.dossierproduit, etat.manifeste->engagement()->version);
    } catch (const std::exception& e) {
        raconterbavard(etat.bavard,
                       QStringLiteral("version de la liste signée non retenue : ") + QString::fromUtf8(e.what()));
    }
}

// The fetcher of the list's proof: the list's session and provenance, the
// window's status line and bar following each fetch. After the user's
// cancel, which may come as a fetch ends, nothing more is fetched.
Chercher chercheur(Etat& etat, Services& services, HoteEtapes& fenetre, Provenance provenance)
{
    return [&etat, &services, &fenetre, provenance](const QString& adresse, qint64 max) {
        PuitsMemoire puits(max);
        if (!etat.abandon)
            telecharger(etat, services, fenetre, adresse, provenance, puits);
        if (etat.abandon)
            throw Echec("annulé");
        return puits.contenu();
    };
}

// The path of a file named by the update list: a Windows name under the
// product folder. A name that would leave the folder, that names the folder
// itself, or one of the updater's own hidden files, cannot be written; nor
// can the publisher's key file: a list never changes which key proves the
// lists.
QString cheminproduit(const QString& dossierproduit, const QString& nom)
{
    if (nomdelupdater(nom))
        throw Echec("nom des fichiers cachés de la mise à jour : " + nom.toStdString());
    QString chemin = resoudrenom(dossierproduit, nom);
    if (avecseparateur(chemin) == avecseparateur(dossierproduit))
        throw Echec("aucun nom de fichier");
    if (placedelacle(dossierproduit, chemin))
        throw Echec("nom réservé à la clé de l'éditeur");
    return chemin;
}

// Entry i of List1; an entry past the end (a last group of one or two
// entries) reads as the empty text.
QString entree(const QStringList& liste, int i)
{
    return i < liste.size() ? liste[i] : QString();
}

// The sink of the file nom of the product, fetched from adresse. The
// target is named again when the file is put in place, which may be after
// the run's fetch-ahead is gone (a batch placed after a failure): the name
// and the folder travel with the sink. partiels: the targets earlier runs
// kept a partial file for, when known.
std::unique_ptr<PuitsCible> puitsfichier(const QString& produit, const QString& nom, const QString& adresse,
                                         const std::optional<QSet<QString>>& partiels)
{
    auto p = std::make_unique<PuitsCible>([produit, nom] { return cheminproduit(produit, nom); }, produit);
    p->permettrereprise(adresse);
    if (partiels) {
        // A name that cannot be written has no partial file either.
        bool partiel = false;
        ignorer([&] { partiel = partiels->contains(QDir::cleanPath(cheminproduit(produit, nom))); });
        if (!partiel)
            p->sanspartiel();
    }
    return p;
}

} // namespace

Provenance provenanceliste(const QString& adresseliste)
{
    return rogner(adresseliste).startsWith(QStringLiteral("file:"), Qt::CaseInsensitive) ? Provenance::Reglages
                                                                                         : Provenance::Liste;
}

void cartesnet(Etat& etat, Services& services, HoteEtapes& fenetre)
{
    cartesnet(etat, services, fenetre, PlaceListe{etat.dossierproduit, etat.fichierliste});
}

void cartesnet(Etat& etat, Services& services, HoteEtapes& fenetre, const PlaceListe& place)
{
    // The fetch runs with abandon false: the chooser clears it, and a window
    // whose load failed is never activated. Found true after the fetch, it
    // is the user's cancel, which has already closed the window (and deleted
    // the list file): the step then ends without a word and writes nothing.
    etat.manifeste.reset();
    etat.raisonpreuve.clear();
    try {
        // With the publisher's key, the list is put in place only once
        // proven, and its manifest kept for the files.
        const QString origine = etat.dossierorigine.isEmpty() ? etat.dossierproduit : etat.dossierorigine;
        std::optional<ClePublique> cle;
        Attente attente;
        try {
            cle = clepublique(origine);
            if (cle)
                attente = attentemachine(origine);
        } catch (const EchecPreuve& e) {
            etat.raisonpreuve = QString::fromUtf8(e.what());
            signalerpreuve(etat.bavard, e);
            throw;
        }
        if (!cle)
            raconterbavard(
                etat.bavard,
                QStringLiteral("preuve d'origine: désactivée (aucune clé %1)").arg(QLatin1String(nomclepublique)));
        // The list is a working file, deleted with the window: its name
        // need not survive a power cut.
        DossiersASynchroniser sansobjet;
        PuitsCible liste([&] { return place.fichier; }, place.dossier);
        // An endless body stops where no list can go on.
        liste.borner(taillemaxliste);
        if (cle) {
            liste.controler([&](int fd) {
                etat.manifeste = prouverliste(*cle, etat.adresseliste, fd,
                                              chercheur(etat, services, fenetre, Provenance::Reglages), attente);
            });
        }
        if (!recevoir(etat, services, fenetre, etat.adresseliste, Provenance::Reglages, liste))
            return;
        enecriture([&] { liste.placer(sansobjet); });
    } catch (const std::exception& e) {
        etat.manifeste.reset();
        if (etat.abandon)
            return;
        // "dique": the message as users have always seen it, misspelling
        // included; do not correct it (tesparti's says "disque").
        echecfeuille(etat, services, fenetre, QStringLiteral("Ouverture impossible"),
                     messageechec(e) == MessageEchec::Telechargement ? QStringLiteral("Téléchargement impossible")
                                                                     : QStringLiteral("Ecriture sur dique impossible"));
    }
}

void dresseliste(Etat& etat, Services& services, HoteEtapes& fenetre)
{
    dresseliste(etat, services, fenetre, PlaceListe{etat.dossierproduit, etat.fichierliste});
}

void dresseliste(Etat& etat, Services& services, HoteEtapes& fenetre, const PlaceListe& place)
{
    if (etat.abandon)
        return;
    try {
        fenetre.viderList1();
        etat.fente.ouvrirenreg(place.fichier);
        if (etat.fente.lireenreg(1) != marqueliste)
            throw Echec("ce n'est pas une liste de mise à jour");
        std::int16_t n = 0;
        for (;;) {
            // Record numbers are 16-bit: records 2 to 32767 hold entries.
            const int numero = n + 2;
            if (numero > enreg::numeromax)
                throw Echec("liste trop longue");
            const QString texte = etat.fente.lireenreg(numero);
            if (rogner(texte).isEmpty()) {
                etat.fente.fermerfichier();
                return;
            }
            fenetre.ajouterList1(texte);
            n = plusun(n);
        }
    } catch (const std::exception&) {
        echecfeuille(etat, services, fenetre, QStringLiteral("Actualisation impossible"),
                     QStringLiteral("Pas de fichier téléchargé"));
    }
}

void tesparti(Etat& etat, Services& services, HoteEtapes& fenetre)
{
    // 1. An earlier step failed, or the user cancelled.
    if (etat.abandon)
        return;

    // 2. An empty list: the window stays open, the user leaves it.
    if (fenetre.List1().isEmpty()) {
        services.dialogues.message(Icone::Erreur, QStringLiteral("Erreur"),
                                   QStringLiteral("Erreur lors de l'ouverture du fichier"));
        etat.abandon = true;
        return;
    }

    // Each folder of the product is read once for all the names of the
    // list: the clean-up of partial files and the transfer pass.
    MemoireNoms noms;

    // 3. Survey, in ignore mode: how many groups are newer, and the level
    // to record (see relever).
    const Releve releve = relever(fenetre.List1(), etat.versionactuelle);
    const std::int16_t plusrecents = releve.plusrecents;
    const std::int16_t nouveau = releve.nouveau;

    // The partial files earlier runs kept for the list's files wait for
    // this run; those of old or other files go first. Only the targets
    // that keep one are looked at again.
    std::optional<QSet<QString>> partiels;
    ignorer([&] {
        const QStringList liste = fenetre.List1();
        QStringList cibles;
        for (qsizetype k = 0; k + 2 < liste.size(); k += 3)
            ignorer([&] { cibles.append(cheminproduit(etat.dossierproduit, rogner(liste[k + 2]))); });
        partiels = nettoyerpartiels(etat.dossierproduit, cibles);
    });

    // 4. Nothing newer.
    if (plusrecents == 0) {
        retenirversion(etat);
        services.dialogues.message(Icone::Information, QStringLiteral("Pas d'actualisation"),
                                   QStringLiteral("Vous disposez déjà de la dernière version en date."));
        fenetre.couper();
        etat.abandon = true;
        fenetre.choixannuler();
    }

    // 5.
    const QString produit = avecseparateur(etat.dossierproduit);

    // 6. Transfer pass, then 7. the new level. Failure mode starts with the
    // first transfer; before it a failing step is skipped.
    bool modeechec = false;
    const auto etape = [&](auto&& action) {
        if (modeechec)
            action();
        else
            ignorer(action);
    };
    // The folders of the files put in place, made durable together before
    // the level: the level is the commit point, so a power cut before it
    // leaves the old level and the next run fetches again.
    DossiersASynchroniser dossiers;
    // The files received wait in a batch, each whole in its temporary file,
    // and are put in place together, in list order (placerlot): one flush
    // of the disk a batch instead of one a file. Before any failure is
    // reported, the files received before it are put in place, as a run
    // putting each file in place at once would have left them; a file that
    // cannot be is then the failure.
    struct Recu {
        std::unique_ptr<PuitsCible> puits;
        std::int16_t numero; // its transfer number
    };
    LotAPlacer<Recu> lot;
    std::optional<std::int16_t> numeroechec;
    const auto placerrecus = [&] {
        enecriture([&] {
            lot.vider([&](Recu& r) { r.puits->placer(dossiers); }, [&](const Recu& r) { numeroechec = r.numero; });
        });
    };
    // The failure block. The user's cancel ended the fetch: the window is
    // already closed. Otherwise the files received before the failure are
    // put in place first; one that cannot be is the failure then. dire: the
    // failure's reason is not told yet, as a fetch tells its own.
    const auto echouer = [&](const std::exception& e, bool dire) {
        if (etat.abandon) {
            ignorer(placerrecus);
            return;
        }
        const std::exception* echec = &e;
        std::optional<EchecEcriture> avant;
        try {
            placerrecus();
        } catch (const std::exception& a) {
            avant.emplace(a.what());
            echec = &*avant;
            dire = true;
        }
        // The counter shows the file that failed.
        if (numeroechec)
            ignorer([&] {
                fenetre.Label1(QStringLiteral("Transfert du fichier") + textenombre(*numeroechec) + QStringLiteral(" /")
                               + textenombre(plusrecents));
            });
        if (dire)
            raconterbavard(etat.bavard, QString::fromUtf8(echec->what()));
        echecfeuille(etat, services, fenetre, QStringLiteral("Mise à jour impossible"),
                     messageechec(*echec) == MessageEchec::Telechargement
                         ? QStringLiteral("Téléchargement impossible")
                         : QStringLiteral("Ecriture sur disque impossible"));
    };
    try {
        const QStringList liste = fenetre.List1();
        const int n = static_cast<int>(liste.size());
        std::vector<int> groupes;
        for (int k = 0; k <= n - 1; k += 3) {
            const std::optional<double> v = niveaude(liste[k]);
            if (v && *v > etat.versionactuelle)
                groupes.push_back(k);
        }
        // With proof of origin, of the groups naming one file only the
        // last is fetched: the earlier ones would be replaced in this run,
        // and the manifest holds one sum a name. Each still counts.
        std::vector<int> atelecharger = groupes;
        if (etat.manifeste) {
            std::set<QString> vus;
            atelecharger.clear();
            for (auto k = groupes.rbegin(); k != groupes.rend(); ++k) {
                if (vus.insert(clenom(rogner(entree(liste, *k + 2)))).second)
                    atelecharger.insert(atelecharger.begin(), *k);
            }
        }
        const auto adresse = [&](std::size_t g) { return rogner(entree(liste, atelecharger[g] + 1)); };
        const auto nom = [&](std::size_t g) { return rogner(entree(liste, atelecharger[g] + 2)); };
        Avance<PuitsCible> avance(services.transfert, atelecharger.size(), provenanceliste(etat.adresseliste), adresse,
                                  [&](std::size_t g) { return puitsfichier(produit, nom(g), adresse(g), partiels); });
        std::int16_t numero = 0;
        std::size_t g = 0;
        for (const int k : groupes) {
            etape([&] { numero = plusun(numero); });
            etape([&] {
                fenetre.Label1(QStringLiteral("Transfert du fichier") + textenombre(numero) + QStringLiteral(" /")
                               + textenombre(plusrecents));
            });
            if (g == atelecharger.size() || atelecharger[g] != k)
                continue;
            modeechec = true;
            std::unique_ptr<PuitsCible> fichier = avance.puits(g);
            if (etat.manifeste)
                fichier->controler(controlefichier(*etat.manifeste, nom(g)));
            const auto recevoirfichier = [&] {
                return recevoir(etat, services, fenetre, avance.adresse(g), avance.provenance(), *fichier);
            };
            FichierAtomique* recu = nullptr;
            try {
                recu = recevoirfichier();
            } catch (const EchecPuits&) {
                // The disk may be full of the batch's waiting files: with
                // them in place, as they would be one at a time, the file
                // is fetched once more.
                if (lot.vide() || etat.abandon)
                    throw;
                placerrecus();
                fichier->recommencer();
                recu = recevoirfichier();
            }
            // A cancel while files remain: the run stops here, writes
            // nothing more and records no level.
            if (!recu) {
                ignorer(placerrecus);
                return;
            }
            lot.ajouter({std::move(fichier), numero}, *recu);
            if (lot.plein())
                placerrecus();
            ++g;
        }
        placerrecus();
        enecriture([&] {
            dossiers.synchroniser();
            donnees::ecrireniveau(etat.fente, etat.fichiertempo, nouveau);
        });
        retenirversion(etat);
    } catch (const EchecPuits& e) {
        // The engine told the sink's failure with its fetch.
        echouer(e, false);
        return;
    } catch (const EchecEcriture& e) {
        // Putting a file in place or recording the level.
        echouer(e, true);
        return;
    } catch (const std::exception& e) {
        echouer(e, false);
        return;
    }

    // 8, 9.
    if (etat.abandon)
        return;

    // 10, 11.
    services.dialogues.message(Icone::Information, QStringLiteral("Actualisation terminée."),
                               QStringLiteral("Vous disposez maintenant de la version") + textenombre(nouveau));
    fenetre.couper();
    etat.abandon = true;
    fenetre.choixannuler();
}

} // namespace velorine
