/*
 * Computes SHA-256 through function pointers looked up in libcrypto at run time. The first use of
 * crypto() opens the library, and later uses share the same table. Each digest owns one EVP
 * context from constructor to destructor: add() feeds it and hex() finishes it, after which
 * nothing more may be added.
 */
#include "support/SHA256Digest.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <mutex>

#include "support/StowletError.h"

namespace stowlet {
namespace {

#define STOWLET_CRYPTO_FUNCTIONS(X) \
  X(EVP_MD_CTX_new)                 \
  X(EVP_MD_CTX_free)                \
  X(EVP_sha256)                     \
  X(EVP_DigestInit_ex)              \
  X(EVP_DigestUpdate)               \
  X(EVP_DigestFinal_ex)

// decltype does not evaluate its operand, so naming the functions here takes their types from the
// headers without needing the library at link time.
struct Crypto {
// A member's name cannot be parenthesised.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define STOWLET_CRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
  STOWLET_CRYPTO_FUNCTIONS(STOWLET_CRYPTO_MEMBER)
#undef STOWLET_CRYPTO_MEMBER
};

// Null when the library or one of its functions is missing. It stays
// loaded for the life of the process.
const Crypto* load() {
  // The soname of the ABI these headers describe.
  void* library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static Crypto functions;
  bool complete = true;
#define STOWLET_CRYPTO_LOOKUP(name)                                              \
  functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
  complete = complete && functions.name != nullptr;
  // Expands to one dlsym per listed name; a single missing function makes the whole table count as
  // unavailable.
  STOWLET_CRYPTO_FUNCTIONS(STOWLET_CRYPTO_LOOKUP)
#undef STOWLET_CRYPTO_LOOKUP
  return complete ? &functions : nullptr;
}

const Crypto& crypto() {
  static std::once_flag once;
  static const Crypto* loaded = nullptr;
  // A failed attempt is remembered too: later calls throw without trying dlopen again.
  std::call_once(once, [] { loaded = load(); });
  if (loaded == nullptr) throw StowletError("SHA-256 is not available.");
  return *loaded;
}

EVP_MD_CTX* context(void* opaque) {
  return static_cast<EVP_MD_CTX*>(opaque);
}

}  // namespace

SHA256Digest::SHA256Digest() : context_(crypto().EVP_MD_CTX_new()) {
  if (context_ == nullptr ||
      crypto().EVP_DigestInit_ex(context(context_), crypto().EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when the constructor throws, so the context is freed here;
    // EVP_MD_CTX_free accepts null.
    crypto().EVP_MD_CTX_free(context(context_));
    throw StowletError("SHA-256 is not available.");
  }
}

SHA256Digest::~SHA256Digest() {
  crypto().EVP_MD_CTX_free(context(context_));
}

void SHA256Digest::add(const void* bytes, std::size_t size) {
  crypto().EVP_DigestUpdate(context(context_), bytes, size);
}

std::string SHA256Digest::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  crypto().EVP_DigestFinal_ex(context(context_), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High four bits first: 0xA7 gives "a7".
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0xF]);
  }
  return text;
}

}  // namespace stowlet
