#include "sdk/platform/http_tls.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace com::quorvex::qvxsdk {

namespace {

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string("\x01unset");
}

/// OpenSSL's default store, loaded once and shared by every TLS connection: loading a
/// system bundle costs milliseconds, too much for each new connection. It is loaded anew
/// when SSL_CERT_FILE or SSL_CERT_DIR change.
class DefaultStore {
 public:
  ~DefaultStore() { X509_STORE_free(store_); }

  /// The store with one more reference for the caller, or null when it cannot be loaded.
  X509_STORE* acquire() {
    const std::string key = environmentValue(X509_get_default_cert_file_env()) + '\n' +
                            environmentValue(X509_get_default_cert_dir_env());
    std::lock_guard lock(mutex_);
    if (!store_ || key != key_) {
      X509_STORE* loaded = load();
      if (!loaded) return nullptr;
      X509_STORE_free(store_);
      store_ = loaded;
      key_ = key;
    }
    X509_STORE_up_ref(store_);
    return store_;
  }

 private:
  static X509_STORE* load() {
    X509_STORE* store = X509_STORE_new();
    if (store && X509_STORE_set_default_paths(store) == 1) {
      // As libcurl sets up its own stores: an intermediate in the store may anchor.
      X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
      return store;
    }
    X509_STORE_free(store);
    return nullptr;
  }

  std::mutex mutex_;
  std::string key_;
  X509_STORE* store_ = nullptr;
};

CURLcode onTlsContext(CURL*, void* sslContext, void*) {
  return trustDefaultStore(sslContext) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

bool trustDefaultStore(void* sslContext) {
  static DefaultStore defaults;
  X509_STORE* store = defaults.acquire();
  if (!store) return false;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);  // takes our reference
  return true;
}

void applyTrustSettings(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without this the Debian build loads its compiled-in bundle and ignores the
  // environment's choice of store.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  // libcurl's own store cache would hand later connections the first store it saw,
  // without what the context callback sets up.
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &onTlsContext);
}

}  // namespace com::quorvex::qvxsdk
