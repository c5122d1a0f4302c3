/*
 * Builds an OpenSSL server context from the chain and key files of a TestCertificates, and frees
 * it on any load failure before throwing.
 */
#include "tests/support/tls_server_context.h"

#include <stdexcept>
#include <string>

#include "tests/support/test_certificates.h"

namespace com::quorvex::qvxsdk::test {

TlsServerContext::TlsServerContext(const TestCertificates& certificates, std::string_view owner)
    : context_(SSL_CTX_new(TLS_server_method())) {
  if (!context_ ||
      SSL_CTX_use_certificate_chain_file(context_, certificates.serverCertFile().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, certificates.serverKeyFile().c_str(),
                                  SSL_FILETYPE_PEM) != 1) {
    // The destructor never runs when the constructor throws, so the context is freed here;
    // SSL_CTX_free does nothing on null.
    SSL_CTX_free(context_);
    throw std::runtime_error(std::string(owner) + ": cannot load the certificates");
  }
}

TlsServerContext::~TlsServerContext() {
  SSL_CTX_free(context_);
}

}  // namespace com::quorvex::qvxsdk::test
