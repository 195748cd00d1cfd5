#pragma once
// A file copied into the product folder through a FichierAtomique.

#include "records/fichieratomique.h"

#include <QString>
#include <memory>

namespace velorine {

// Copies source into a FichierAtomique for cible, prepared (preparer()), to
// be put in place with placer(), alone or in a batch: a replaced file keeps
// its mode, a new one is executable when the source is. Throws Echec when
// the source is missing or not a regular file, or when the copy fails; the
// target is then as it was. Given the folders they must stay in, neither
// the source nor the target is reached through a symbolic link: a link on
// the update medium is not copied.
std::unique_ptr<FichierAtomique> preparercopie(const QString& source, const QString& cible,
                                               const QString& racinesource = QString(),
                                               const QString& racinecible = QString());

} // namespace velorine
