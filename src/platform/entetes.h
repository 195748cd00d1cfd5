#pragma once
// What a server's answer says of the file it sends: its validators, the one
// part of a file a partial answer may bring. Everything here reads bytes a
// server chose: pure functions, bounded and checked.

#include "platform/transfert.h"

#include <QByteArray>
#include <string_view>

namespace velorine {

// A decimal number of at most 18 digits, nothing else; -1 otherwise.
long long nombrestrict(std::string_view texte);

// An entity tag as HTTP writes it: "…" or W/"…", visible characters only,
// of a sane length. Anything else from a server is no entity tag.
bool etagvalide(const QByteArray& etag);

// Whether an answer's validators recu name the same file as those recorded
// with the start of it (si): by a strong entity tag when one was recorded,
// otherwise by the modification date. An answer that names it by neither
// does not.
bool memefichier(const Validateurs& si, const Validateurs& recu);

// A Content-Range of one part, "bytes FIRST-LAST/TOTAL" exactly, with
// FIRST <= LAST < TOTAL. lireplage() is false for anything else (an unknown
// total, a list of parts, a refusal "bytes */TOTAL").
struct Plage {
    long long premier = -1;
    long long dernier = -1;
    long long total = -1;
};
bool lireplage(const QByteArray& valeur, Plage& p);

// An HTTP date (IMF-fixdate) of seconds since 1970, written without the
// locale's help; empty when the date cannot be written.
QByteArray datehttp(long long secondes);

// What was asked of the server for a sink.
struct DemandeFaite {
    Requete requete;             // what the sink asked
    long long suitedemandee = 0; // Range or FTP restart from this byte; 0: none
    bool repriseftp = false;     // the FTP restart was set
};

} // namespace velorine
