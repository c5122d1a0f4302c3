#include "sdk/platform/http_tls.h"

#include <openssl/ssl.h>

namespace com::quorvex::qvxsdk {

namespace {

CURLcode onTlsContext(CURL*, void* sslContext, void*) {
  return trustDefaultStore(sslContext) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

bool trustDefaultStore(void* sslContext) {
  return SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(sslContext)) == 1;
}

void applyTrustSettings(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without this the Debian build loads its compiled-in bundle and ignores the
  // environment's choice of store.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  // libcurl's store cache would keep the first store it saw (and drop what the context
  // callback loads into later ones); the default locations are read anew instead.
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &onTlsContext);
}

}  // namespace com::quorvex::qvxsdk
