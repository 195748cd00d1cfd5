#pragma once
// Put in place: the files a run of a room's mirror writes beside the files
// of its new version (the proof files, the publisher's list, the mirror's
// list and the state file), all made durable together before the switch.

#include "download/planmiroir.h"
#include "download/receptionmiroir.h"
#include "records/etat.h"

#include <QString>

namespace velorine {

class DossiersASynchroniser;
struct ReglagesMiroir;

// Puts into the new version's folder the proof files received (or none, so
// that old ones never stand beside a list they do not sign), the
// publisher's list (the one received beside a mirror's list, else
// fichierliste, the list fetched), the mirror's list (plan.nouvelle, written
// through etat's file slot into the folder temporaire first) and the state
// file; then makes the new version durable (dossiers). With the key
// (etat.manifeste), the proof put in place must be the very one that proved
// the list. Throws EchecEcriture when a file cannot be written, EchecPreuve
// when the proof is not the one that proved the list.
void placerversion(const ReglagesMiroir& reglages, const PlanMiroir& plan, const Reception& reception, Preuves& preuves,
                   Etat& etat, const QString& fichierliste, const QString& temporaire, DossiersASynchroniser& dossiers);

// Removes the regular file at relatif beneath dossier, never through a link;
// anything else there is left alone. Throws Echec when it cannot.
void retirersous(const QString& dossier, const QString& relatif);

} // namespace velorine
