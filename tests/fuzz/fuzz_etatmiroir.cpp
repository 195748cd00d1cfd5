// The state file of a room's mirror, on any bytes: the folder it lies in
// may be writable by others. Every file it tells of has a path that stays
// beneath the mirror's folder and a length; what it tells, written again,
// reads back the same.

#include "download/etatmiroir.h"

#include <QByteArray>
#include <QHash>
#include <cstdint>
#include <cstdlib>
#include <map>

using namespace velorine;

namespace {

void verifier(const QHash<QString, Recu>& etat)
{
    std::map<QString, Recu> fichiers;
    for (auto it = etat.cbegin(); it != etat.cend(); ++it) {
        if (!relatifsur(it.key()) || it->longueur < 0 || it->validateurs.longueur != it->longueur
            || it->validateurs.plages)
            std::abort();
        fichiers[it.key()] = *it;
    }
    const QHash<QString, Recu> relu = lireetatmiroir(texteetatmiroir(fichiers));
    if (relu.size() != etat.size())
        std::abort();
    for (auto it = etat.cbegin(); it != etat.cend(); ++it) {
        const auto r = relu.constFind(it.key());
        if (r == relu.cend() || r->adresse != it->adresse || r->longueur != it->longueur
            || !(r->validateurs == it->validateurs))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* octets, std::size_t taille)
{
    const QByteArray contenu(reinterpret_cast<const char*>(octets), static_cast<qsizetype>(taille));
    verifier(lireetatmiroir(contenu));
    verifier(lireetatmiroir(contenu, enteteancien));
    return 0;
}
