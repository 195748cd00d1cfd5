#pragma once
// The sink of one file of a room's mirror.

#include "download/etatmiroir.h"
#include "download/puitscible.h"
#include "records/dossiersasynchroniser.h"
#include "records/nomswindows.h"

#include <QString>
#include <optional>
#include <utility>

namespace velorine {

// The sink of one file of the mirror: a temporary file beside its place in
// the new version's folder. It asks the server for the rest of
// the file when an earlier run kept the start of it (a large file whose
// fetch broke off, as the update run keeps them), otherwise for the file
// only if it changed since the last run, when the file is still there as it
// was received. A proof file (max set) is bounded and never kept in part.
class PuitsMiroir : public Puits {
public:
    PuitsMiroir(const QString& dossier, const QString& relatif, const QString& adresse, std::optional<Recu> precedent,
                long long max = -1)
        : cible_([chemin = avecseparateur(dossier) + relatif] { return chemin; }, dossier),
          precedent_(std::move(precedent)), max_(max)
    {
        if (max_ < 0)
            cible_.permettrereprise(adresse);
    }

    void ecrire(const char* octets, std::size_t nombre) override
    {
        recus_ += static_cast<long long>(nombre);
        if (max_ >= 0 && recus_ > max_) {
            troplong_ = true;
            throw Echec("fichier trop long");
        }
        cible_.ecrire(octets, nombre);
    }
    void recommencer() override
    {
        cible_.recommencer();
        recus_ = 0;
        debut_ = 0;
        inchange_ = false;
        validateurs_ = {};
    }
    Requete entamer() override
    {
        Requete r = cible_.entamer();
        debut_ = r.debut;
        if (r.debut > 0)
            return r;
        if (precedent_ && (!precedent_->validateurs.etag.isEmpty() || precedent_->validateurs.datemodif >= 0)) {
            r.sichange = true;
            r.si = precedent_->validateurs;
        }
        return r;
    }
    void validateurs(const Validateurs& v) override
    {
        cible_.validateurs(v);
        validateurs_ = v;
    }
    // After a failed fetch: the start of a large file stays for the next
    // run to finish.
    void garderpartiel() noexcept { cible_.garderpartiel(); }
    void inchange() override { inchange_ = true; }

    bool estinchange() const { return inchange_; }
    bool troplong() const { return troplong_; }
    // What to remember of the file once it is in place.
    Recu recu(const QString& adresse) const
    {
        if (inchange_ && precedent_)
            return *precedent_;
        Recu r{adresse, debut_ + recus_, validateurs_};
        r.validateurs.longueur = r.longueur;
        r.validateurs.plages = false;
        return r;
    }
    void valider(DossiersASynchroniser& dossiers) { cible_.valider(dossiers); }

private:
    PuitsCible cible_;
    std::optional<Recu> precedent_;
    long long max_;
    long long recus_ = 0; // bytes received by this fetch
    long long debut_ = 0; // bytes an earlier run kept
    bool inchange_ = false;
    bool troplong_ = false;
    Validateurs validateurs_;
};

} // namespace velorine
