/*
 * Collects open folders, one per device and inode, each kept open through a duplicated descriptor,
 * and flushes them together later. ajouter() flushes at once a folder it cannot identify or
 * duplicate. synchroniser() empties the list before flushing, so after a throw the list is still
 * empty.
 */
#include "records/dossiersasynchroniser.h"

#include "base/echec.h"
#include "records/descripteur.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velorine {

void DossiersASynchroniser::ajouter(int dossier)
{
    struct stat st {};
    if (::fstat(dossier, &st) != 0) {
        // Unknown: made durable now.
        ::fsync(dossier);
        return;
    }
    for (const Dossier& d : dossiers_)
        if (d.peripherique == st.st_dev && d.inode == st.st_ino)
            return;
    const int copie = ::fcntl(dossier, F_DUPFD_CLOEXEC, 0);
    if (copie < 0) {
        ::fsync(dossier);
        return;
    }
    dossiers_.push_back({st.st_dev, st.st_ino, Descripteur(copie)});
}

void DossiersASynchroniser::synchroniser()
{
    std::vector<Dossier> dossiers;
    dossiers.swap(dossiers_);
    bool fait = true;
    // The files' data first, once a file system, before the folders whose
    // entries name them.
    if (differer_) {
        std::vector<dev_t> faits;
        for (const Dossier& d : dossiers) {
            if (std::find(faits.begin(), faits.end(), d.peripherique) != faits.end())
                continue;
            faits.push_back(d.peripherique);
            // syncfs runs once per file system: two folders on the same device cost one call.
            fait = ::syncfs(d.fd.fd()) == 0 && fait;
        }
    }
    for (Dossier& d : dossiers) {
        // EINVAL, from a file system that cannot fsync a folder, does not count as a failure.
        fait = (::fsync(d.fd.fd()) == 0 || errno == EINVAL) && fait;
        d.fd.fermer();
    }
    if (!fait)
        throw Echec(std::string("synchronisation d'un dossier: ") + std::strerror(EIO));
}

} // namespace velorine
