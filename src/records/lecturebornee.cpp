/*
 * Reads a small file whole into memory, block by block, and throws Echec as soon as it would
 * exceed max bytes. lireordinaire() first refuses anything but a regular file. lirefichierborne()
 * opens a path read-only and reads it from its start.
 */
#include "records/lecturebornee.h"

#include "base/echec.h"
#include "records/descripteur.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velorine {

QByteArray lireborne(int fd, qint64 max)
{
    QByteArray contenu;
    char bloc[4096];
    for (;;) {
        const ssize_t n = ::read(fd, bloc, sizeof bloc);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Echec(std::string("lecture impossible : ") + std::strerror(errno));
        }
        if (n == 0)
            return contenu;
        // The check comes before appending, so memory never holds more than max. With max 4096 and
        // a 4097-byte file, the second read brings 1 byte, 4097 > 4096, and it throws.
        if (contenu.size() + n > max)
            throw Echec("fichier de plus de " + std::to_string(max) + " octets");
        contenu.append(bloc, n);
    }
}

QByteArray lireordinaire(int fd, qint64 max)
{
    struct stat etat {};
    if (::fstat(fd, &etat) != 0)
        throw Echec(std::strerror(errno));
    // Refusing before reading keeps a FIFO or device from blocking or streaming without end.
    if (!S_ISREG(etat.st_mode))
        throw Echec("n'est pas un fichier");
    return lireborne(fd, max);
}

QByteArray lirefichierborne(const QString& chemin, qint64 max)
{
    const Descripteur fd(::open(QFile::encodeName(chemin).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.fd() < 0)
        throw Echec("ouverture impossible de " + chemin.toStdString() + " : " + std::strerror(errno));
    return lireborne(fd.fd(), max);
}

} // namespace velorine
