#include "records/copie.h"

#include "base/echec.h"
#include "records/descripteur.h"
#include "records/fichieratomique.h"
#include "records/sousdossier.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace velorine {

std::unique_ptr<FichierAtomique> preparercopie(const QString& source, const QString& cible, const QString& racinesource,
                                               const QString& racinecible)
{
    const QByteArray nom = QFile::encodeName(source);
    Descripteur fd;
    if (racinesource.isEmpty())
        fd = Descripteur(nom.isEmpty() ? -1 : ::open(nom.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    else
        fd = Descripteur(ouvrirsous(racinesource, relatifa(racinesource, source), O_RDONLY | O_NONBLOCK));
    if (fd.fd() < 0)
        throw Echec(raison("ouverture de", source));
    struct stat st {};
    if (::fstat(fd.fd(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Echec("pas un fichier ordinaire: " + source.toStdString());
    auto copie = std::make_unique<FichierAtomique>(cible, racinecible);
    copie->copierdepuis(fd.fd());
    // A new file is executable when its source is, as with cp; the source's
    // other bits (a stick's 0644, a set-user-id bit) do not reach the
    // product folder.
    copie->modenouveau((st.st_mode & 0111) ? 0777 : 0666);
    copie->preparer();
    return copie;
}

} // namespace velorine
