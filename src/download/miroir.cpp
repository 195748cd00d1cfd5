#include "download/miroir.h"

#include "base/bavard.h"
#include "base/echec.h"
#include "base/texte.h"
#include "download/etapes.h"
#include "download/etatmiroir.h"
#include "download/lectureliste.h"
#include "download/messageechec.h"
#include "download/origine.h"
#include "download/placementmiroir.h"
#include "download/planmiroir.h"
#include "download/receptionmiroir.h"
#include "download/versionsmiroir.h"
#include "records/donneesproduit.h"
#include "records/dossiersasynchroniser.h"
#include "records/dossiertemporaire.h"
#include "records/etat.h"
#include "records/nomswindows.h"
#include "records/versionorigine.h"

#include <QFileInfo>
#include <QHash>
#include <exception>
#include <optional>
#include <string>

namespace velorine {
namespace {

// 1. The publisher's list address: record 7 of the product's settings, into
// etat. A missing file is not created.
bool lireadresseliste(const ReglagesMiroir& reglages, Etat& etat, Dialogues& dialogues)
{
    const QString paranet = avecseparateur(reglages.dossierproduit) + donnees::paranet;
    try {
        if (!QFileInfo::exists(paranet))
            throw Echec("fichier absent: " + paranet.toStdString());
        etat.adresseliste = donnees::lireadresse(etat.fente, paranet);
    } catch (const std::exception&) {
        etat.fente.fermerfichier();
        dialogues.message(Icone::Erreur, QStringLiteral("Lecture impossible"),
                          QStringLiteral("Lecture imposible sur le disque."));
        return false;
    }
    return true;
}

// 2. The list, fetched and read as the update run does, into the temporary
// folder of its own: the mirror's folder is not touched yet. With the
// publisher's key (the configuration folder's, or the product folder's),
// the list is proven as the update run proves it, its manifest kept in
// etat. Returns its entries; nothing after a failure, whose message has
// been shown.
std::optional<QStringList> lirelistemiroir(const ReglagesMiroir& reglages, Etat& etat, Services& services,
                                           const DossierTemporaire& temporaire)
{
    if (!temporaire.isValid()) {
        services.dialogues.message(Icone::Erreur, QStringLiteral("Miroir impossible"),
                                   QStringLiteral("Ecriture sur disque impossible"));
        return std::nullopt;
    }
    etat.dossierorigine = reglages.dossierproduit;
    etat.bavard = reglages.bavard;
    std::optional<QStringList> liste = lireliste(etat, services, temporaire.path());
    if (!liste)
        return std::nullopt;
    // A proven list older than the one this mirror last served is a replay.
    const std::optional<Engagement> engagement =
        etat.manifeste ? etat.manifeste->engagement() : std::optional<Engagement>();
    if (engagement && engagement->version < lireversionorigine(reglages.dossier).value_or(0)) {
        signalerpreuve(reglages.bavard, EchecPreuve("liste signée en version " + std::to_string(engagement->version)
                                                    + ", plus ancienne que celle que sert déjà le miroir"));
        services.dialogues.message(Icone::Erreur, QStringLiteral("Miroir impossible"),
                                   QStringLiteral("Téléchargement impossible"));
        return std::nullopt;
    }
    return liste;
}

// 3. The plan: the files of every group, their names checked, their
// addresses in the mirror, the mirror's list. Nothing after a list the
// mirror cannot take, whose message has been shown.
std::optional<PlanMiroir> planifier(const ReglagesMiroir& reglages, const QStringList& liste, Dialogues& dialogues)
{
    try {
        return planifiermiroir(reglages.dossier, reglages.adressebase, liste);
    } catch (const EchecListe& e) {
        dialogues.message(Icone::Erreur, QStringLiteral("Miroir impossible"),
                          e.adresse ? QStringLiteral("Adresse trop longue pour la liste : ") + e.quoi
                                    : QStringLiteral("Nom de fichier refusé dans la liste : ") + e.quoi);
        return std::nullopt;
    }
}

// 6. The new version served, in one rename. The one before stays for the
// machines that read its list just before. Throws EchecEcriture.
void servir(const PlanMiroir& plan)
{
    enecriture([&] {
        servirversion(
            plan.dossier, plan.numero,
            {fichiersmiroir::liste, fichiersmiroir::origine, fichiersmiroir::manifeste, fichiersmiroir::signature});
    });
}

// 7. What is no longer served: the versions older than the one served
// before this run, and a mirror made before versions (its files at the top
// of the folder, as its state recorded them, with that state). Never fails.
void oterperime(const PlanMiroir& plan)
{
    QList<long long> gardees{plan.numero};
    if (plan.servie)
        gardees << *plan.servie;
    oteranciennes(plan.dossier, gardees);
    ignorer([&] {
        const QHash<QString, Recu> avant = lirefichieretat(plan.dossier, QString(), enteteancien);
        for (auto it = avant.cbegin(); it != avant.cend(); ++it) {
            const QString premier = it.key().section(u'/', 0, 0);
            if (premier != versionsmiroir::courant && !numeroversion(premier) && !nomreserve(it.key()))
                ignorer([&] { retirersous(plan.dossier, it.key()); });
        }
        retirersous(plan.dossier, fichiersmiroir::etat);
    });
}

} // namespace

QString adressemiroir(const QString& adressebase, const QString& relatif)
{
    QString adresse = adressebase;
    while (adresse.endsWith(u'/'))
        adresse.chop(1);
    for (const QString& partie : relatif.split(u'/'))
        adresse += u'/' + QString::fromLatin1(partie.toUtf8().toPercentEncoding());
    return adresse;
}

bool actualisermiroir(const ReglagesMiroir& reglages, Services& services)
{
    Dialogues& dialogues = services.dialogues;

    // 1. The list's address.
    Etat etat;
    if (!lireadresseliste(reglages, etat, dialogues))
        return false;

    // 2. The list, into a temporary folder.
    DossierTemporaire temporaire;
    const std::optional<QStringList> liste = lirelistemiroir(reglages, etat, services, temporaire);
    if (!liste)
        return false;

    // 3. The plan.
    const std::optional<PlanMiroir> plan = planifier(reglages, *liste, dialogues);
    if (!plan)
        return false;

    // 4. Receive, 5. put in place, 6. switch the version served: until the
    // switch, the version served is not touched. No one reads the new
    // version before it: its files are not flushed one by one, but all at
    // once before it.
    DossiersASynchroniser dossiers(true);
    Reception reception;
    bool preuvecomplete = false;
    try {
        const Provenance provenance = provenanceliste(etat.adresseliste);
        reception = recevoirfichiers(*plan, services.transfert, provenance, etat.manifeste, reglages.bavard, dossiers);
        Preuves preuves = recevoirpreuves(*plan, rogner(etat.adresseliste), provenance, services.transfert);
        preuvecomplete = preuves.manifeste && preuves.signature;
        placerversion(reglages, *plan, reception, preuves, etat, fichierlistelue(temporaire.path()), temporaire.path(),
                      dossiers);
        servir(*plan);
    } catch (const std::exception& e) {
        etat.fente.fermerfichier();
        dialogues.message(Icone::Erreur, QStringLiteral("Miroir impossible"),
                          messageechec(e) == MessageEchec::Telechargement
                              ? QStringLiteral("Téléchargement impossible")
                              : QStringLiteral("Ecriture sur disque impossible"));
        return false;
    }
    // (The list's address is not shown: it may carry a password.)
    if (!preuvecomplete)
        raconterbavard(reglages.bavard,
                       QStringLiteral("l'éditeur ne publie pas de preuve d'origine complète à côté de sa "
                                      "liste (.sha256 et .sha256.minisig) : le miroir n'en a pas"));
    if (etat.manifeste && etat.manifeste->engagement()) {
        const long long version = etat.manifeste->engagement()->version;
        ignorer([&] { retenirversionorigine(reglages.dossier, version); });
    }

    // 7. Remove what is no longer served.
    oterperime(*plan);

    dialogues.message(Icone::Information, QStringLiteral("Miroir à jour"),
                      QString::number(plan->fichiers.size()) + QStringLiteral(" fichiers dans le miroir, dont ")
                          + QString::number(reception.telecharges) + QStringLiteral(" téléchargés"));
    return true;
}

} // namespace velorine
