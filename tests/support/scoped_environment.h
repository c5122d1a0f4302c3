// Sets (or unsets) one environment variable for a scope and restores it afterwards.
// Tests use it to choose which certificates the HTTP client trusts (SSL_CERT_FILE,
// SSL_CERT_DIR). Not thread-safe: change the environment only while no request runs.
#pragma once

#include <optional>
#include <string>

namespace com::quorvex::qvxsdk::test {

class ScopedEnvironment {
 public:
  /// Sets `name` to `value`, or unsets it when `value` is none.
  ScopedEnvironment(std::string name, std::optional<std::string> value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace com::quorvex::qvxsdk::test
