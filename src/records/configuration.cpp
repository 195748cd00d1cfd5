/*
 * Keeps the configuration folder's path behind a mutex, reads the machine's channel word from its
 * canal file, and tells whether a path is the place of the publisher's key in a product folder.
 * The path starts as the build's VELORINE_CONF_DIR and changes only through
 * reglerdossierconfiguration(), and the reader and the setter take the same lock.
 */
#include "records/configuration.h"

#include "base/echec.h"
#include "records/descripteur.h"
#include "records/lecturebornee.h"
#include "records/nomswindows.h"
#include "records/preuve.h"
#include "records/sousdossier.h"

#include <QFileInfo>
#include <QMutex>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>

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

QString canalconfigure()
{
    const QString dossier = dossierconfiguration();
    const std::string chemin = (dossier + u'/' + QString::fromLatin1(nomcanal)).toStdString();
    const Descripteur fd(ouvrirsous(dossier, QString::fromLatin1(nomcanal), O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (fd.fd() < 0) {
        // Only a missing file falls back to the main channel; any other failure to open throws.
        if (errno == ENOENT)
            return QString::fromLatin1(canalprincipal);
        throw Echec(chemin + " : " + std::strerror(errno));
    }
    QByteArray texte;
    try {
        texte = lireordinaire(fd.fd(), 256);
    } catch (const Echec& e) {
        throw Echec(chemin + " : " + e.what());
    }
    // Only one final line end is dropped: a file holding principal and one line end gives
    // principal, while with two line ends one stays for motvalide() to judge.
    if (texte.endsWith('\n'))
        texte.chop(1);
    QString canal = QString::fromLatin1(texte);
    if (!motvalide(canal))
        throw Echec(chemin + " : un seul mot attendu (lettres, chiffres, - _ .), par exemple « principal »");
    return canal;
}

bool placedelacle(const QString& dossierproduit, const QString& chemin)
{
    const QFileInfo info(chemin);
    return avecseparateur(info.path()) == avecseparateur(dossierproduit)
           && info.fileName().compare(QLatin1String(nomclepublique), Qt::CaseInsensitive) == 0;
}

} // namespace velorine
