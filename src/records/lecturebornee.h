#pragma once
// Bounded reads: a small file (a key, a signature, a manifest, a record) read
// whole, never more than a bound, whatever a hostile file holds.

#include <QByteArray>
#include <QString>

namespace velorine {

// Reads at most max bytes from fd to its end. Throws Echec when there are
// more, or on a read error.
QByteArray lireborne(int fd, qint64 max);

// Reads the regular file open as fd from its current offset to its end,
// refusing anything else (a folder, a device, a pipe) and one over max
// bytes. Throws Echec.
QByteArray lireordinaire(int fd, qint64 max);

// Reads the file chemin, refusing one over max bytes. Throws Echec.
QByteArray lirefichierborne(const QString& chemin, qint64 max);

} // namespace velorine
