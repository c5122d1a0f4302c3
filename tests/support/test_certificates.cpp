/*
 * Builds a two-level chain with OpenSSL: a self-signed CA, then a server certificate signed by the
 * CA or, for selfSigned, by its own key, and writes both certificates and the server key as PEM
 * files. The Directory member exists before the constructor body runs, so every file lands inside
 * it, and its destructor removes the tree even when a later check throws.
 */
#include "tests/support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace com::quorvex::qvxsdk::test {

namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Every OpenSSL failure funnels through here, turning a false result into std::runtime_error with
// a common prefix.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation failed");
  return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Naming both issuer and subject lets value strings such as "hash" and "keyid:always" read the
  // subject's public key and the issuer's key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(extension != nullptr, "bad extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

/// A certificate for `key` named `commonName`, valid from an hour ago for a week, or
/// from two weeks ago for a week when `expired`.
Cert newCertificate(EVP_PKEY* key, const char* commonName, bool expired = false) {
  Cert cert(X509_new());
  check(cert != nullptr, "out of memory");
  // Version value 2 means an X.509 v3 certificate, which extensions need.
  X509_set_version(cert.get(), 2);
  uint64_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // Shifting out one bit keeps the random serial below 2^63.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial >> 1);
  constexpr long WEEK_SECONDS = 7 * 24 * 3600;
  // Offsets are seconds from now: valid runs from one hour ago to one week ahead; expired runs
  // from 14 days ago to 7 days ago, so its whole window lies in the past.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), expired ? -2 * WEEK_SECONDS : -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), expired ? -WEEK_SECONDS : WEEK_SECONDS);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Quorvex tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  return cert;
}

// The file is closed by its unique_ptr on every path, including when check throws after a failed
// write.
void writeFile(const std::string& path, const std::function<bool(FILE*)>& write) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "w"));
  check(file != nullptr, "cannot create a file");
  check(write(file.get()), "cannot write a file");
}

}  // namespace

TestCertificates::Directory::Directory() {
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy of
  // the pattern.
  std::string pattern = (std::filesystem::temp_directory_path() / "qvx-test-ca-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  check(mkdtemp(buffer.data()) != nullptr, "cannot create a temporary directory");
  path = buffer.data();
}

TestCertificates::Directory::~Directory() {
  std::error_code ignored;
  // Removal errors go into ignored so that the destructor never throws.
  std::filesystem::remove_all(path, ignored);
}

TestCertificates::TestCertificates(ServerCertificate kind) {
  caFile_ = directory_.path + "/ca.pem";
  serverCertFile_ = directory_.path + "/server.pem";
  serverKeyFile_ = directory_.path + "/server-key.pem";

  Key caKey = newKey();
  Cert ca = newCertificate(caKey.get(), "Quorvex Test CA");
  // Issuer name equal to subject name makes the CA self-issued; extensions are added before
  // signing because the signature covers them.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The CA's subject key identifier must exist before the server's authority key identifier is
  // built from it below.
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "cannot sign the CA");

  const bool wrongHost = kind == ServerCertificate::wrongHost;
  const bool selfSigned = kind == ServerCertificate::selfSigned;
  Key serverKey = newKey();
  Cert server = newCertificate(serverKey.get(), wrongHost ? "wrong-host.invalid" : "127.0.0.1",
                               kind == ServerCertificate::expired);
  // For selfSigned the server certificate is its own issuer and signs with its own key, so the CA
  // in caFile does not vouch for it.
  X509* issuer = selfSigned ? server.get() : ca.get();
  EVP_PKEY* issuerKey = selfSigned ? serverKey.get() : caKey.get();
  X509_set_issuer_name(server.get(), X509_get_subject_name(issuer));
  addExtension(server.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server.get(), issuer, NID_key_usage, "critical,digitalSignature");
  addExtension(server.get(), issuer, NID_ext_key_usage, "serverAuth");
  addExtension(server.get(), issuer, NID_subject_alt_name,
               wrongHost ? "DNS:wrong-host.invalid" : "IP:127.0.0.1,DNS:localhost");
  addExtension(server.get(), issuer, NID_subject_key_identifier, "hash");
  // Only a CA-signed server certificate gets an authority key identifier pointing at the CA's key.
  if (!selfSigned) {
    addExtension(server.get(), issuer, NID_authority_key_identifier, "keyid:always");
  }
  check(X509_sign(server.get(), issuerKey, EVP_sha256()) > 0, "cannot sign the server");

  writeFile(caFile_, [&](FILE* f) { return PEM_write_X509(f, ca.get()) == 1; });
  writeFile(serverCertFile_, [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1; });
  // The private key is written with no cipher or passphrase, so a server loads it directly.
  writeFile(serverKeyFile_, [&](FILE* f) {
    return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
}

TestCertificates::~TestCertificates() = default;

}  // namespace com::quorvex::qvxsdk::test
