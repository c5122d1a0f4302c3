// SHA-256 digests for checking that bodies arrive intact.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace com::quorvex::qvxsdk::test {

/// A streaming digest: add pieces, then read the lower-case hex text once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(const char* data, size_t size);
  std::string hex();

 private:
  EVP_MD_CTX* ctx_;
};

std::string sha256Hex(std::string_view bytes);

}  // namespace com::quorvex::qvxsdk::test
