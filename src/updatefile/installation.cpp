#include "updatefile/installation.h"

#include "base/bavard.h"
#include "base/echec.h"
#include "records/configuration.h"
#include "records/copie.h"
#include "records/dossiersasynchroniser.h"
#include "records/fichieratomique.h"
#include "records/lotaplacer.h"
#include "records/nombres.h"
#include "records/nomswindows.h"
#include "records/versionorigine.h"
#include "platform/relancer.h"
#include "base/texte.h"

#include <memory>
#include <vector>

namespace velorine {

void installer(Etat& etat, Services& services, const QString& ficharge, const QString& dossiersource)
{
    if (rogner(ficharge).isEmpty())
        return;

    etat.fente.fermerfichier(); // an earlier attempt may have left it open
    // Each folder of the medium and of the product is read once for all
    // the names of the update file.
    MemoireNoms noms;
    const QString source = avecseparateur(dossiersource);
    QString courant; // record 1, then each record of the loop
    ignorer([&] { etat.fente.ouvrirenreg(ficharge); });
    ignorer([&] { courant = etat.fente.lireenreg(1); });

    if (courant != QStringLiteral("MAJQZ")) {
        etat.fente.fermerfichier();
        services.dialogues.message(Icone::Erreur, QStringLiteral("Mise à jour impossible"),
                                   QStringLiteral("Fichier ") + ficharge + QStringLiteral(" non valide"));
        relancer(etat.dossierproduit, services.coquille);
    }

    // The product's folders that received files are made durable once,
    // after the last copy (or the failed one), instead of once a file. The
    // copies wait in a batch, each whole in its temporary file, and are put
    // in place together, in order (placerlot): a failure at a file reports
    // it with the files before it installed, and none after it.
    DossiersASynchroniser dossiers;
    struct Copie {
        std::unique_ptr<FichierAtomique> fichier;
        QString nom;
    };
    LotAPlacer<Copie> lot;
    const QString produit = avecseparateur(etat.dossierproduit);
    const auto installerlot = [&] {
        lot.vider(
            [&](Copie& c) {
                // Named again: an earlier file of the batch may now be the
                // entry this name matches.
                c.fichier->recibler(resoudrenom(produit, c.nom));
                c.fichier->placer(&dossiers);
            },
            [&](const Copie& c) { courant = c.nom; });
    };
    try {
        try {
            std::int16_t numero = 1;
            for (;;) {
                numero = plusun(numero);
                courant = etat.fente.lireenreg(numero);
                if (courant == QStringLiteral("FINI"))
                    break;
                // A name that would leave either folder, or that would pass
                // through a symbolic link in either, fails like a missing
                // file; so does the publisher's key: an update file never
                // changes which key proves the lists; nor the updater's
                // record of the signed lists accepted, which no update file
                // may lower.
                if (nommeversionorigine(courant))
                    throw Echec("nom réservé à la mise à jour : " + courant.toStdString());
                if (placedelacle(produit, resoudrenom(produit, courant)))
                    throw Echec("nom réservé à la clé de l'éditeur");
                const auto copier = [&] {
                    return preparercopie(resoudrenom(source, courant), resoudrenom(produit, courant), source, produit);
                };
                std::unique_ptr<FichierAtomique> copie;
                try {
                    copie = copier();
                } catch (const std::exception&) {
                    // The disk may be full of the batch's waiting copies:
                    // with them in place, as they would be one at a time,
                    // the copy is tried once more.
                    if (lot.vide())
                        throw;
                    installerlot();
                    copie = copier();
                }
                FichierAtomique& fichier = *copie;
                lot.ajouter({std::move(copie), courant}, fichier);
                if (lot.plein())
                    installerlot();
            }
        } catch (...) {
            // The files before the failing one are installed first.
            const QString echec = courant;
            installerlot();
            courant = echec;
            throw;
        }
        installerlot();
        ignorer([&] { dossiers.synchroniser(); });
    } catch (const std::exception& e) {
        raconterbavard(etat.bavard, QStringLiteral("copie de ") + courant + QStringLiteral(" impossible : ")
                                        + QString::fromUtf8(e.what()));
        ignorer([&] { dossiers.synchroniser(); });
        services.dialogues.message(Icone::Erreur, QStringLiteral("Mise à jour impossible"),
                                   QStringLiteral("Fichier ") + source + courant
                                       + QStringLiteral(" introuvable ou déjà ouvert ou espace disque insuffisant."));
        etat.fente.fermerfichier();
        return;
    }

    etat.fente.fermerfichier();
    services.dialogues.message(Icone::Information, QStringLiteral("Mise à jour terminée"),
                               QStringLiteral("La mise à jour a réussi"));
    relancer(etat.dossierproduit, services.coquille);
}

} // namespace velorine
