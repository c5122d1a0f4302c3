// The OpenSSL context of a test server that speaks TLS with the server certificate of a
// TestCertificates.
#pragma once

#include <openssl/ssl.h>

#include <string_view>

namespace com::quorvex::qvxsdk::test {

class TestCertificates;

class TlsServerContext {
 public:
  /// Loads the server certificate chain and key. Throws std::runtime_error naming `owner`
  /// when they cannot be loaded.
  TlsServerContext(const TestCertificates& certificates, std::string_view owner);
  ~TlsServerContext();
  TlsServerContext(const TlsServerContext&) = delete;
  TlsServerContext& operator=(const TlsServerContext&) = delete;

  SSL_CTX* get() const { return context_; }

 private:
  SSL_CTX* context_;
};

}  // namespace com::quorvex::qvxsdk::test
