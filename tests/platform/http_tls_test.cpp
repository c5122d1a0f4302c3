// Which certificates the client trusts: the system's by default, and never a server
// certificate for another host, an expired one or one that no trusted CA signed.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>

#include "sdk/platform/failure.h"
#include "sdk/platform/http_client.h"
#include "sdk/platform/http_tls.h"
#include "tests/support/http_test_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_service.h"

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

TEST(HttpTls, RefusesEveryServerCertificateThatDoesNotVerify) {
  using test::ServerCertificate;
  const struct {
    ServerCertificate kind;
    const char* reason;  // part of the failure's message
  } cases[] = {
      {ServerCertificate::wrongHost, "no alternative certificate subject name matches"},
      {ServerCertificate::expired, "certificate has expired"},
      {ServerCertificate::selfSigned, "self-signed certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    test::TestServiceOptions options;
    options.certificate = c.kind;
    test::TestService service(options);
    test::ScopedEnvironment trust("SSL_CERT_FILE", service.caFile());
    HttpClient client(test::withTimeLimit(10'000));
    try {
      test::runAwaitable(client.execute(test::requestTo(service.baseUrl(true) + "/v1/servers")));
      ADD_FAILURE() << "the certificate was accepted";
    } catch (const Failure& failure) {
      const std::string message = failureMessage(std::current_exception()).value_or("");
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    EXPECT_TRUE(service.requests().empty()) << "no request may reach the server";
  }
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
