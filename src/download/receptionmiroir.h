#pragma once
// Receive: the files of a run of a room's mirror, and the publisher's proof
// of origin beside its list, fetched into the new version's folder. The
// version served is not touched.

#include "download/etatmiroir.h"
#include "download/planmiroir.h"
#include "download/puitsmiroir.h"
#include "platform/transfert.h"
#include "records/preuve.h"

#include <QString>
#include <map>
#include <memory>
#include <optional>

namespace velorine {

class DossiersASynchroniser;

// The files received into the new version.
struct Reception {
    std::map<QString, Recu> etat; // what each server said of each file, for its state file
    int telecharges = 0;          // the files fetched, not linked from the version served
};

// Every file of plan into the new version's folder, each put in place there
// once it has arrived, fetched ahead as the update run fetches (Avance). A
// file is asked for only if it changed when the version served holds it as
// it was received, and then linked, not copied; the start of a large file
// whose fetch broke off stays for the next run. With manifeste (the
// manifest that proved the list), every file of the new version, fetched or
// kept from the one served, is then proven. Each file's folder joins
// dossiers. Throws EchecEcriture when a file cannot be written, EchecPreuve
// when one is not the publisher's, Echec when a fetch fails.
Reception recevoirfichiers(const PlanMiroir& plan, Transfert& transfert, Provenance provenance,
                           const std::optional<Manifeste>& manifeste, bool bavard, DossiersASynchroniser& dossiers);

// The publisher's proof of origin and list, each received into the new
// version's folder and not yet in place; none where the publisher has none.
struct Preuves {
    std::unique_ptr<PuitsMiroir> manifeste; // LISTE.MAJ.sha256
    std::unique_ptr<PuitsMiroir> signature; // LISTE.MAJ.sha256.minisig
    std::unique_ptr<PuitsMiroir> origine;   // a mirror's list: the publisher's own, beside it
};

// The proof lies beside the list, at its address (adresseliste) with a
// suffix. A publisher that has none is no failure. A list that is itself a
// mirror's has the publisher's own beside it: that one is the publisher's
// list, the one the proof signs. Each is bounded: past its bound, the server
// sent no such file, a fetch failure. Throws EchecEcriture when a file
// cannot be written, Echec when a fetch fails.
Preuves recevoirpreuves(const PlanMiroir& plan, const QString& adresseliste, Provenance provenance,
                        Transfert& transfert);

} // namespace velorine
