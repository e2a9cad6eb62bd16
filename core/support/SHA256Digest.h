// SHA-256 over bytes given piece by piece, from libcrypto opened on first
// use: most commands never hash, and libcrypto is one of the larger
// libraries to load and relocate at start-up.
#pragma once

#include <cstddef>
#include <string>

namespace stowlet {

class SHA256Digest {
 public:
  // Throws StowletError when libcrypto cannot be loaded.
  SHA256Digest();
  ~SHA256Digest();
  SHA256Digest(const SHA256Digest&) = delete;
  SHA256Digest& operator=(const SHA256Digest&) = delete;

  void add(const void* bytes, std::size_t size);
  // The digest of everything added, as 64 lower-case hexadecimal digits;
  // call once.
  std::string hex();

 private:
  void* context_;  // libcrypto's EVP_MD_CTX
};

}  // namespace stowlet
