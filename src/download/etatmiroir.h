#pragma once
// The state file of a room's mirror: what each server said of each file
// the mirror holds, so that the next run asks only whether a file changed.
//
// The state file, in each version's folder: a first line "velorine-miroir
// 2", then one line per file of that folder: path, address, length, ETag and
// date, separated by tabs, the texts percent-encoded. It is written into the
// folder before the folder is served, and never after: it tells only of
// files that folder holds. The folder may be writable by others: a line that
// does not read as one of ours is dropped, which only means a whole fetch.
// A mirror made before versions kept one ("velorine-miroir 1") beside its
// files, at the top of the folder.

#include "platform/transfert.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <map>

namespace velorine {

class DossiersASynchroniser;

// What a server said of a file in the mirror, kept in the state file.
struct Recu {
    QString adresse;         // the publisher's address it came from
    long long longueur = -1; // the bytes received
    Validateurs validateurs; // the server's ETag and date
};

inline const QByteArray enteteetat = "velorine-miroir 2";
inline const QByteArray enteteancien = "velorine-miroir 1";

// A path in the mirror's folder that stays beneath it: parts separated by
// "/", none empty, "." or "..", none with a character no Windows name has.
bool relatifsur(const QString& relatif);

// The files a state file's text contenu tells of, by path, when its first
// line is entete; nothing otherwise. A line that does not read as one of
// ours (fields, numbers, an unsafe path) is dropped.
QHash<QString, Recu> lireetatmiroir(const QByteArray& contenu, const QByteArray& entete = enteteetat);

// The text of the state file that tells of fichiers (by path).
QByteArray texteetatmiroir(const std::map<QString, Recu>& fichiers);

// The state file beneath dossier at sous (a version's folder, or "" for a
// mirror made before versions) with the header entete. One that cannot be
// read (missing, not a regular file, too long) tells of nothing.
QHash<QString, Recu> lirefichieretat(const QString& dossier, const QString& sous,
                                     const QByteArray& entete = enteteetat);

// Writes the state file contenu into the folder sous of dossier, put in
// place whole; its folder joins dossiers. The state file is the mirror's
// own: the web server that offers the mirror has no need to read it (mode
// 0600). Throws Echec.
void ecrirefichieretat(const QString& dossier, const QString& sous, const QByteArray& contenu,
                       DossiersASynchroniser& dossiers);

} // namespace velorine
