// Which certificates the HTTP client trusts: the system store as OpenSSL finds it by
// default, so that the standard SSL_CERT_FILE / SSL_CERT_DIR convention applies, rather
// than paths compiled into libcurl.
#pragma once

#include <curl/curl.h>

namespace com::quorvex::qvxsdk {

/// Sets a TLS context up to trust OpenSSL's default verify locations (a store shared by
/// all contexts, loaded anew when SSL_CERT_FILE or SSL_CERT_DIR change). Returns false
/// when they cannot be loaded.
bool trustDefaultStore(void* sslContext);

/// Configures a transfer: peer and host always verified, libcurl's own CA paths unset,
/// and trustDefaultStore applied to every new TLS context.
void applyTrustSettings(CURL* easy);

}  // namespace com::quorvex::qvxsdk
