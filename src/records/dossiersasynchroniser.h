#pragma once
// The folders whose new entries a run makes durable once, after its last
// file put in place, instead of once a file.

#include "records/descripteur.h"

#include <sys/types.h>
#include <vector>

namespace velorine {

// The folders in which files were put in place and whose new entries may not
// be on the disk yet. A run that puts many files in place makes each
// folder's entries durable once, after its last file, instead of once a
// file.
class DossiersASynchroniser {
public:
    DossiersASynchroniser() = default;
    // differer: the files put in place are not flushed one by one either;
    // synchroniser() then makes the data of every file of their file
    // systems durable first, in one sync of each. Only for files that no
    // one reads before synchroniser() returns (a new version of a mirror,
    // served only once complete).
    explicit DossiersASynchroniser(bool differer) : differer_(differer) {}
    DossiersASynchroniser(const DossiersASynchroniser&) = delete;
    DossiersASynchroniser& operator=(const DossiersASynchroniser&) = delete;

    // Adds the open folder dossier (kept open through a copy of its
    // descriptor), unless it is already there.
    void ajouter(int dossier);
    // Makes the entries of every folder added so far durable, each folder
    // once, and forgets them. Throws Echec when the disk reports a failure.
    void synchroniser();

    bool differe() const { return differer_; }

private:
    struct Dossier {
        dev_t peripherique;
        ino_t inode;
        Descripteur fd; // a copy of the folder's descriptor
    };
    std::vector<Dossier> dossiers_;
    bool differer_ = false;
};

} // namespace velorine
