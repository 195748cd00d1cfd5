#pragma once
// The line of one fetch for the network's administrator (--verbose): the
// address without its password, then the server's reply (HTTP status and
// version, or FTP reply), the bytes, the time and whether a connection of
// the session was reused, from what libcurl measured; on failure, the
// reason first.

#include <QString>
#include <curl/curl.h>

namespace velorine {

// The text after "velorine-maj: " for the fetch of adresse on e (null: no
// handle was set up); echec: the reason of a failed fetch, or null.
QString lignetransfert(CURL* e, const QString& adresse, const char* echec);

} // namespace velorine
