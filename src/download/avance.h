#pragma once
// Fetching ahead: the files of a run fetched ahead of their turn, each into
// its own sink, while an earlier one is fetched. The update run (tesparti)
// and a room's mirror both go through it.

#include "platform/transfert.h"

#include <QString>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace velorine {

// The files of a run, in order: at most parallele() - 1 files are fetched
// ahead of the one whose turn it is. A file is put in place only at its
// turn, after every earlier one. When the run ends, however it ends, the
// fetches ahead stop and their sinks go (with their temporary files).
template <class P>
class Avance {
public:
    // nombre files; adresse(g) the address of the g-th, creer(g) a new sink
    // for it.
    Avance(Transfert& transfert, std::size_t nombre, Provenance provenance, std::function<QString(std::size_t)> adresse,
           std::function<std::unique_ptr<P>(std::size_t)> creer)
        : transfert_(transfert), nombre_(nombre), provenance_(provenance), adresse_(std::move(adresse)),
          creer_(std::move(creer))
    {
    }
    ~Avance() { transfert_.oublier(); }
    Avance(const Avance&) = delete;
    Avance& operator=(const Avance&) = delete;

    // The sink of the g-th file, once the fetches of the next ones are
    // started.
    std::unique_ptr<P> puits(std::size_t g)
    {
        const std::size_t fin = std::min(nombre_, g + static_cast<std::size_t>(transfert_.parallele()));
        for (std::size_t j = g + 1; j < fin; ++j) {
            if (enavance_.count(j))
                continue;
            enavance_[j] = creer_(j);
            transfert_.anticiper(adresse_(j), provenance_, *enavance_[j]);
        }
        const auto it = enavance_.find(g);
        if (it == enavance_.end())
            return creer_(g);
        auto p = std::move(it->second);
        enavance_.erase(it);
        return p;
    }

    QString adresse(std::size_t g) const { return adresse_(g); }
    Provenance provenance() const { return provenance_; }

private:
    Transfert& transfert_;
    std::size_t nombre_;
    Provenance provenance_;
    std::function<QString(std::size_t)> adresse_;
    std::function<std::unique_ptr<P>(std::size_t)> creer_;
    std::map<std::size_t, std::unique_ptr<P>> enavance_;
};

} // namespace velorine
