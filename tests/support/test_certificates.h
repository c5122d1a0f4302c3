// A throw-away certificate authority for the local test service: a CA and a server
// certificate for 127.0.0.1 and localhost, written as PEM files into a fresh temporary
// directory that is removed again with the object. The server certificate can also be
// one that a client must refuse.
#pragma once

#include <string>

namespace com::quorvex::qvxsdk::test {

/// The server certificate to make.
enum class ServerCertificate {
  valid,       ///< for 127.0.0.1 and localhost, signed by the CA, valid now
  wrongHost,   ///< signed by the CA, valid now, but only for another host name
  expired,     ///< for 127.0.0.1, signed by the CA, expired a week ago
  selfSigned,  ///< for 127.0.0.1, valid now, but signed by its own key, not the CA
};

class TestCertificates {
 public:
  /// Creates the keys (EC P-256) and certificates. Throws std::runtime_error on failure.
  explicit TestCertificates(ServerCertificate kind = ServerCertificate::valid);
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  /// The CA certificate: what a client must trust (e.g. through SSL_CERT_FILE).
  const std::string& caFile() const { return caFile_; }
  const std::string& serverCertFile() const { return serverCertFile_; }
  const std::string& serverKeyFile() const { return serverKeyFile_; }
  const std::string& directory() const { return directory_.path; }

 private:
  struct Directory {
    Directory();
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    std::string path;
  };

  Directory directory_;
  std::string caFile_;
  std::string serverCertFile_;
  std::string serverKeyFile_;
};

}  // namespace com::quorvex::qvxsdk::test
