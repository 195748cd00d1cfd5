#pragma once
// The certificate authorities a fetch trusts: the system's store, and on top
// of it, never instead of it, those named by CURL_CA_BUNDLE, SSL_CERT_FILE
// (files) and SSL_CERT_DIR (a folder of hashed certificates). Verification
// stays on.

#include <curl/curl.h>

namespace velorine {

// Sets the authorities on a handle, for each fetch: the files are read again
// only when the variables change.
void reglerautorites(CURL* e);

} // namespace velorine
