/*
 * Wraps an OpenSSL EVP context fixed to SHA-256: construction initialises it, add feeds bytes, and
 * hex finalises it and renders each digest byte as two lower-case hex digits.
 */
#include "tests/support/sha256.h"

#include <stdexcept>

#include "sdk/records/hex_digits.h"

namespace com::quorvex::qvxsdk::test {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  // A failed allocation or init frees the context before throwing, because the destructor never
  // runs for a half-made object.
  if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx_);
    throw std::runtime_error("SHA-256 unavailable");
  }
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(ctx_);
}

void Sha256::add(const char* data, size_t size) {
  EVP_DigestUpdate(ctx_, data, size);
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx_, digest, &size);
  std::string out;
  for (unsigned int i = 0; i < size; ++i) appendHexDigits(out, digest[i], 2);
  return out;
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes.data(), bytes.size());
  return digest.hex();
}

}  // namespace com::quorvex::qvxsdk::test
