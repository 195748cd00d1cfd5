#include "records/configuration.h"

#include "records/nomswindows.h"

#include <QFileInfo>
#include <QMutex>

namespace velorine {
namespace {

QMutex verrou;

QString& dossier()
{
    static QString d = QStringLiteral(VELORINE_CONF_DIR);
    return d;
}

} // namespace

QString dossierconfiguration()
{
    const QMutexLocker garde(&verrou);
    return dossier();
}

void reglerdossierconfiguration(const QString& d)
{
    const QMutexLocker garde(&verrou);
    dossier() = d;
}

bool placedelacle(const QString& dossierproduit, const QString& chemin)
{
    const QFileInfo info(chemin);
    return avecseparateur(info.path()) == avecseparateur(dossierproduit)
           && info.fileName().compare(QLatin1String(nomclepublique), Qt::CaseInsensitive) == 0;
}

} // namespace velorine
