#pragma once
// The updater's configuration folder: the administrator's, outside every
// product folder, so that no member of a product's group can change what
// it holds. It holds the publisher's key VELORINE.PUB, which turns the proof
// of origin on for every product folder of the machine, and may hold the
// file canal: the one word naming the channel of signed lists the machine
// follows.
//
// Built in (the CMake variable VELORINE_CONF_DIR, /etc/velorine-maj by
// default); a build for development may name another at start-up.

#include <QString>

namespace velorine {

// The name of the publisher's key file.
inline constexpr char nomclepublique[] = "VELORINE.PUB";

// The configuration folder, without a trailing separator.
QString dossierconfiguration();

// Names another configuration folder for the rest of the process.
void reglerdossierconfiguration(const QString& dossier);

// The name of the channel file in the configuration folder.
inline constexpr char nomcanal[] = "canal";

// The machine's channel: the one word of the configuration folder's canal
// file (a final line end allowed), "principal" when there is no such file.
// Throws Echec when the file is there but cannot be read, or holds anything
// but one word: a channel is never silently chosen for the administrator.
QString canalconfigure();

// Whether chemin, a path that resoudrenom() gave under dossierproduit, is
// the place of a publisher's key in that folder: its top level, under the
// key's name in any letter case. No update file or update list may put a
// file there, so that none turns the proof of origin on, stops it, or
// hands it another key.
bool placedelacle(const QString& dossierproduit, const QString& chemin);

} // namespace velorine
