// Which certificates the client trusts when nothing points it at a test CA.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>

#include "sdk/platform/http_tls.h"
#include "tests/support/scoped_environment.h"

namespace com::quorvex::qvxsdk {
namespace {

TEST(HttpTls, DefaultStoreIsTheSystemBundle) {
  const char* bundle = X509_get_default_cert_file();  // where OpenSSL looks by default
  if (!std::filesystem::exists(bundle)) GTEST_SKIP() << "no system CA bundle at " << bundle;
  test::ScopedEnvironment file("SSL_CERT_FILE", std::nullopt);
  test::ScopedEnvironment dir("SSL_CERT_DIR", std::nullopt);
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                            &SSL_CTX_free);

  ASSERT_TRUE(trustDefaultStore(context.get()));
  // The bundle's certificates are loaded at once; a public CA bundle holds many.
  EXPECT_GT(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.get()))), 50);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
