#pragma once
// The process-wide values of the updater and its single file slot. main()
// creates one Etat and hands it to the windows; tests make a fresh one.

#include "records/fichierenreg.h"
#include "records/preuve.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace velorine {

struct Etat {
    // The product folder: the updater's own folder unless the command line
    // names another. Joined to file names through avecseparateur().
    QString dossierproduit;

    QString fichiertempo;             // product folder + "TEMPO.QZS"
    std::int16_t versionactuelle = 0; // record 24 of TEMPO.QZS
    QString adresseliste;             // record 7 of PARANET.LST, verbatim
    QString fichierliste;             // product folder + "LISTE.MAJ"

    // True once the current automatic update has been cancelled or has
    // failed, so that the steps still to run do nothing.
    bool abandon = false;

    // With the publisher's key in the product folder: the manifest that
    // proved the update list, against which every file of the run is
    // checked. None without the key.
    std::optional<Manifeste> manifeste;

    // The folder whose key file and record of the highest signed version
    // accepted the proof of origin uses: the product folder when empty. A
    // run that reads the list into a folder of its own (the check, a
    // mirror) names the real product folder here.
    QString dossierorigine;

    // Why the proof of origin refused the list or its key, for the check's
    // report; empty when it did not.
    QString raisonpreuve;

    // --verbose: why the proof of origin failed also goes to standard error.
    bool bavard = false;

    Fente fente; // the single file slot
};

} // namespace velorine
