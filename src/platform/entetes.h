#pragma once
// What a server's answer says of the file it sends: the headers that carry
// validators, the one part of a file a partial answer may bring, and the
// decision between the part asked for, the whole file and no body at all.
// Everything here reads bytes a server chose: pure functions, bounded and
// checked, with a fuzz target of their own (tests/fuzz/fuzz_entetes.cpp).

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

// What the headers of one response say of its body.
struct EntetesReponse {
    QByteArray etag;     // its entity tag when well-formed; empty otherwise
    bool plages = false; // Accept-Ranges names "bytes"
    QByteArray plage;    // its Content-Range, as sent
    bool encode = false; // a Content-Encoding other than identity: the body
                         // the sink gets is not the one announced
};

// Reads one header of a response, its name and its value as sent (blanks
// around the value dropped), into e. A later header of the same name
// overrides an earlier one. Headers are the server's: one longer than 1024
// bytes as a line ("Name: value" and its line end) is not read.
void lireentete(const QByteArray& nom, const QByteArray& valeur, EntetesReponse& e);

// What was asked of the server for a sink.
struct DemandeFaite {
    Requete requete;             // what the sink asked
    long long suitedemandee = 0; // Range or FTP restart from this byte; 0: none
    bool repriseftp = false;     // the FTP restart was set
};

// The answer, as the transfer measured it, before its first byte goes to
// the sink (or at its end, for an empty body).
struct ReponseLue {
    enum class Protocole { Http, Ftp, Autre };
    Protocole protocole = Protocole::Autre;
    long code = 0;          // the HTTP status
    long long annonce = -1; // the body's announced length; -1 when unknown
    long long date = -1;    // the file's date (Last-Modified, MDTM); -1 when none
    EntetesReponse entetes;
};

// What to do with the answer.
enum class Verdict {
    Accepte,       // the body is the file, or its part asked for
    PlageRefusee,  // a partial answer that is not the part asked for
    RefaireEntier, // not the file whose start the sink holds: fetched whole
    Inchange,      // FTP: the file is the one the sink named; no body wanted
};
struct Decision {
    Verdict verdict = Verdict::Accepte;
    // The validators the sink is told (when accepted or unchanged).
    Validateurs validateurs;
    // The bytes the sink already held and keeps: the part asked for comes.
    long long decalage = 0;
};
Decision decider(const DemandeFaite& demande, const ReponseLue& reponse);

} // namespace velorine
