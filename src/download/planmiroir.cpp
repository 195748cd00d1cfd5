#include "download/planmiroir.h"

#include "base/texte.h"
#include "download/etapes.h"
#include "download/miroir.h"
#include "download/partiel.h"
#include "download/releve.h"
#include "download/versionsmiroir.h"
#include "records/fichierenreg.h"
#include "records/nomswindows.h"
#include "records/sousdossier.h"

#include <QHash>

namespace velorine {

bool nomreserve(const QString& relatif)
{
    if (nomdelupdater(relatif))
        return true;
    for (const QString& propre : {fichiersmiroir::liste, fichiersmiroir::origine, fichiersmiroir::manifeste,
                                  fichiersmiroir::signature, fichiersmiroir::etat})
        if (relatif.compare(propre, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

PlanMiroir planifiermiroir(const QString& dossier, const QString& adressebase, const QStringList& liste)
{
    PlanMiroir plan;
    plan.dossier = dossier;
    // This run's files go into a version folder of their own, the one after
    // the version served.
    plan.servie = versionservie(dossier);
    plan.numero = versionsuivante(dossier, plan.servie);
    plan.version = nomversion(plan.numero);
    plan.ancienne = plan.servie ? nomversion(*plan.servie) : QString();
    // Names are matched, without regard to case, with the files of the
    // version served.
    const QString dossierancien = plan.servie ? avecseparateur(dossier) + plan.ancienne : dossier;

    plan.nouvelle = QStringList{marqueliste};
    QHash<QString, std::size_t> parcle;
    const auto entree = [&](int i) { return i < liste.size() ? liste[i] : QString(); };
    for (int k = 0; k < liste.size(); k += 3) {
        if (!niveaude(liste[k])) {
            for (int i = k; i < k + 3 && i < liste.size(); ++i)
                plan.nouvelle << liste[i];
            continue;
        }
        const QString nom = rogner(entree(k + 2));
        const auto refus = [&] { return EchecListe(false, nom); };
        QString relatif;
        try {
            relatif = relatifa(dossierancien, resoudrenom(dossierancien, nom));
        } catch (const Echec&) {
            throw refus();
        }
        // A name that is the mirror's folder itself, or one of the
        // mirror's own files.
        if (relatif.isEmpty() || nomreserve(relatif))
            throw refus();
        const QString cle = relatif.toCaseFolded();
        if (!parcle.contains(cle)) {
            parcle.insert(cle, plan.fichiers.size());
            plan.fichiers.push_back({relatif, QString()});
        }
        Fichier& f = plan.fichiers[parcle.value(cle)];
        f.adresse = rogner(entree(k + 1));
        // The address in the mirror must fit in a record: it is never cut
        // short.
        const QString adresse = adressemiroir(adressebase, plan.dans(f.relatif));
        if (adresse.toUtf8().size() > static_cast<qsizetype>(enreg::textemax))
            throw EchecListe(true, adresse);
        plan.nouvelle << liste[k] << adresse << liste[k + 2];
    }
    return plan;
}

} // namespace velorine
