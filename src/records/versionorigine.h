#pragma once
// The highest version of a signed update list that a product folder has
// accepted, kept beside the product's data in a hidden file of the updater's
// own (.velorine-origine): a list signed earlier than that one is a replay
// and is refused. The file holds the version in decimal digits and is only
// ever raised, after a run that accepted the list. No update list and no
// update file may name it.
//
// A missing file stands for no version yet; so does a damaged one (not a
// regular file, or not a number): a file that cannot be read never stops
// the next teacher from updating, and the next run accepted writes it
// again. A school resets it by deleting the file.

#include <QString>
#include <optional>

namespace velorine {

inline constexpr char nomversionorigine[] = ".velorine-origine";

// Whether a Windows name ("\\" or "/" separating its parts) has a part that
// is the record's name, in any letter case.
bool nommeversionorigine(const QString& nom);

// The version recorded in the folder dossier; none when the record is
// missing or damaged. Read beneath dossier without following a symbolic
// link.
std::optional<long long> lireversionorigine(const QString& dossier);

// Records version in dossier when it is higher than the version recorded
// there (or none is): written whole beside it and renamed over it, with
// the group's rights in a folder its group writes. Throws Echec.
void retenirversionorigine(const QString& dossier, long long version);

} // namespace velorine
