/*
 * Runs the update run's first two steps against a windowless host, so the update list is fetched
 * into the caller's folder and returned as a list of texts.
 */
#include "download/lectureliste.h"

#include "records/donneesproduit.h"

#include <QDir>

namespace velorine {

QString fichierlistelue(const QString& dossier)
{
    return QDir(dossier).filePath(donnees::liste);
}

std::optional<QStringList> lireliste(Etat& etat, Services& services, const QString& dossier)
{
    const PlaceListe place{dossier, fichierlistelue(dossier)};
    HoteListe hote;
    cartesnet(etat, services, hote, place);
    dresseliste(etat, services, hote, place);
    if (etat.abandon)
        return std::nullopt;
    const QStringList liste = hote.List1();
    // Without an abandon, an empty list is still a failure, reported here with its own message.
    if (liste.isEmpty()) {
        services.dialogues.message(Icone::Erreur, QStringLiteral("Erreur"),
                                   QStringLiteral("Erreur lors de l'ouverture du fichier"));
        return std::nullopt;
    }
    return liste;
}

} // namespace velorine
