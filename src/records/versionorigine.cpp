/*
 * Reads and raises a per-folder decimal version record. nommeversionorigine spots names that would
 * touch the record. lireversionorigine reads it beneath the folder without following links and
 * turns any damage into no value. retenirversionorigine writes a higher version through
 * FichierAtomique.
 */
#include "records/versionorigine.h"

#include "base/echec.h"
#include "records/descripteur.h"
#include "records/fichieratomique.h"
#include "records/lecturebornee.h"
#include "records/nomswindows.h"
#include "records/sousdossier.h"

#include <fcntl.h>
#include <string>

namespace velorine {

bool nommeversionorigine(const QString& nom)
{
    for (const QString& partie : QString(nom).replace(u'\\', u'/').split(u'/')) {
        if (partie.trimmed().compare(QLatin1String(nomversionorigine), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::optional<long long> lireversionorigine(const QString& dossier)
{
    try {
        // O_NONBLOCK and O_NOCTTY keep the open from waiting on a FIFO, or taking a terminal,
        // placed under that name.
        const Descripteur fd(
            ouvrirsous(dossier, QString::fromLatin1(nomversionorigine), O_RDONLY | O_NONBLOCK | O_NOCTTY));
        if (fd.fd() < 0)
            return std::nullopt;
        const QByteArray texte = lireordinaire(fd.fd(), 64).trimmed();
        // The final newline written below is trimmed first. At most 18 digits keeps toLongLong
        // within long long.
        if (texte.isEmpty() || texte.size() > 18)
            return std::nullopt;
        for (const char c : texte) {
            if (c < '0' || c > '9')
                return std::nullopt;
        }
        return texte.toLongLong();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void retenirversionorigine(const QString& dossier, long long version)
{
    const std::optional<long long> avant = lireversionorigine(dossier);
    // An equal or higher record is left untouched, so the record only ever rises.
    if (avant && *avant >= version)
        return;
    const QByteArray texte = QByteArray::number(version) + '\n';
    FichierAtomique f(avecseparateur(dossier) + QString::fromLatin1(nomversionorigine), dossier);
    f.ecrire(texte.constData(), static_cast<std::size_t>(texte.size()));
    f.valider();
}

} // namespace velorine
