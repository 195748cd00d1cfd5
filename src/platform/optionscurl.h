#pragma once
// The libcurl options of a fetch: the address as libcurl takes it, the
// schemes it may use and lead to, the conventions of schools' networks,
// and what a sink's request asks of the server. Everything set on a handle
// here is set on every fetch: a handle serves fetch after fetch.

#include "platform/entetes.h"

#include <QByteArray>
#include <QString>
#include <curl/curl.h>
#include <memory>
#include <string>

namespace velorine {

// Bytes libcurl reads at a time: large reads keep a fast local transfer
// cheap in system calls.
inline constexpr long tampon = 512L * 1024;

// libcurl's global set-up, once for the process.
void initialisercurl();

struct LibererListe {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using ListeEntetes = std::unique_ptr<curl_slist, LibererListe>;

// The address as libcurl takes it. Blanks and control characters at either
// end are dropped, as browsers drop them (a list address is kept as it was
// typed); a blank inside stands for %20, as browsers take it.
QByteArray adressecurl(const QString& adresse);

// The scheme of an address in lower case, guessed as libcurl guesses it when
// the address names none, and its decoded path. Both are empty when libcurl
// cannot read the address (it then fails the fetch itself).
struct Adresse {
    std::string schema;
    std::string chemin;
};
Adresse analyseradresse(const QByteArray& url);

// The server of an address: scheme, host and port.
QByteArray serveurde(const QByteArray& url);

// Opens the local file of a file: address. The open never blocks (on a FIFO
// it would wait for a writer for ever), and only a regular file is taken: a
// device such as /dev/zero has no end. Throws Echec (EchecAbsent when there
// is no such file).
int ouvrirlocal(const std::string& chemin);

// Sets the options every fetch has: the address, the schemes it may use
// (file only for the product's own settings) and the redirects it may
// follow, the connection time-out, the buffer, the user agent, HTTP/2,
// the conventions of schools' networks and the certificate authorities.
// erreurcurl receives libcurl's reason of a failure.
void reglerfetch(CURL* e, const QByteArray& url, const std::string& schema, bool fichierslocaux, long delaims,
                 char* erreurcurl);

// What the sink's request asks, as the server's protocol asks it: the rest
// of a file still the same (HTTP Range with If-Range; FTP a restart, its
// date checked at the first byte), or the file only when it changed
// (If-None-Match, If-Modified-Since; FTP its date and length, checked at the
// first byte). Sets the handle's request headers (kept alive in entetes)
// and returns what was asked.
DemandeFaite demander(CURL* e, const std::string& schema, const Requete& requete, ListeEntetes& entetes);

} // namespace velorine
