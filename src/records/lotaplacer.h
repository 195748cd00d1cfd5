#pragma once
// Finished files put in place together, a batch at a time: their data made
// durable at once, then each renamed over its target, in order.

#include "records/fichieratomique.h"

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace velorine {

// A batch of finished files put in place together, in order: their data
// made durable at once, then each renamed over its target. A large update
// of small files pays one flush of the disk a batch instead of one a file.
// Waiting files are unnamed (or hidden) temporary files: a run killed
// before they are put in place leaves the targets as they were.
//
// fichier(i) gives element i's file, prepared; placer(i) puts element i in
// place (naming its target again first, since the elements before it may
// change which entry its name matches). Throws what the flush or the
// placement of element i threw, with position set to i: the elements
// before it are in place, it and those after it are not.
void placerlot(std::size_t nombre, const std::function<FichierAtomique&(std::size_t)>& fichier,
               const std::function<void(std::size_t)>& placer, std::size_t& position);

// Makes the data of the prepared files lot durable together: one sync
// of each of their file systems, where a flush of each file would write
// each inode block and empty the disk's cache once a file. On a failure
// nothing is marked, and each file's placer() flushes it and reports its
// own failure, in order.
void synchroniserlot(const std::vector<FichierAtomique*>& lot);

// How many files, and how many bytes, a batch holds at most.
constexpr std::size_t fichiersparlot = 64;
constexpr long long octetsparlot = 32LL << 20;

// A batch of finished files waiting to be put in place with placerlot(),
// each with what its caller needs to put it there (T, which owns it).
template <class T>
class LotAPlacer {
public:
    // Adds element, whose file, prepared, is fichier.
    void ajouter(T element, FichierAtomique& fichier)
    {
        octets_ += fichier.taille();
        elements_.push_back({std::move(element), &fichier});
    }
    bool vide() const { return elements_.empty(); }
    bool plein() const { return elements_.size() >= fichiersparlot || octets_ >= octetsparlot; }

    // Empties the batch into place: puts the elements in place in order
    // (placerlot), placer(element) putting one there; on a failure at one,
    // echoue(element) is told before the failure goes on. The batch is
    // empty afterwards, whatever happened: the files not put in place are
    // gone.
    template <class Placer, class Echoue>
    void vider(const Placer& placer, const Echoue& echoue)
    {
        std::vector<Element> elements;
        elements.swap(elements_);
        octets_ = 0;
        std::size_t position = 0;
        try {
            placerlot(
                elements.size(), [&](std::size_t i) -> FichierAtomique& { return *elements[i].fichier; },
                [&](std::size_t i) { placer(elements[i].valeur); }, position);
        } catch (...) {
            echoue(elements[position].valeur);
            throw;
        }
    }

private:
    struct Element {
        T valeur;
        FichierAtomique* fichier;
    };
    std::vector<Element> elements_;
    long long octets_ = 0;
};

} // namespace velorine
