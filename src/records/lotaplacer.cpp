#include "records/lotaplacer.h"

#include "records/fichieratomique.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace velorine {

void synchroniserlot(const std::vector<FichierAtomique*>& lot)
{
    // One file: its own flush costs no more.
    if (lot.size() < 2)
        return;
    std::vector<dev_t> faits;
    for (FichierAtomique* f : lot) {
        struct stat st {};
        if (f->fd_ < 0 || !f->mode_ || ::fstat(f->fd_, &st) != 0)
            return;
        if (std::find(faits.begin(), faits.end(), st.st_dev) != faits.end())
            continue;
        // The sync writes the data and the inodes; on a file system without
        // a journal it leaves its last writes in the disk's cache, which
        // the flush of one file then empties.
        if (::syncfs(f->fd_) != 0 || ::fsync(f->fd_) != 0)
            return;
        faits.push_back(st.st_dev);
    }
    for (FichierAtomique* f : lot)
        f->synchronise_ = true;
}

void placerlot(std::size_t nombre, const std::function<FichierAtomique&(std::size_t)>& fichier,
               const std::function<void(std::size_t)>& placer, std::size_t& position)
{
    std::vector<FichierAtomique*> lot;
    lot.reserve(nombre);
    for (std::size_t i = 0; i < nombre; ++i)
        lot.push_back(&fichier(i));
    synchroniserlot(lot);
    for (position = 0; position < nombre; ++position)
        placer(position);
}

} // namespace velorine
