#include "net/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "support/StowletError.h"

namespace stowlet {
namespace {

// Null when the library or one of its functions is missing, or when it
// would not start. The library stays loaded for the life of the process.
const CurlLibrary* load() {
  // The soname of the ABI these headers describe (libcurl's 4 since 2006).
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static CurlLibrary functions;
  bool complete = true;
#define STOWLET_CURL_LOOKUP(name)                                                               \
  functions.name = reinterpret_cast<decltype(&::curl_##name)>(::dlsym(library, "curl_" #name)); \
  complete = complete && functions.name != nullptr;
  STOWLET_CURL_FUNCTIONS(STOWLET_CURL_LOOKUP)
#undef STOWLET_CURL_LOOKUP
  if (!complete) return nullptr;
  // Once, before any handle, as libcurl asks; call_once keeps other
  // threads waiting meanwhile.
  if (functions.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return &functions;
}

}  // namespace

const CurlLibrary& curl() {
  static std::once_flag once;
  static const CurlLibrary* loaded = nullptr;
  std::call_once(once, [] { loaded = load(); });
  if (loaded == nullptr) throw StowletError("libcurl could not start.");
  return *loaded;
}

}  // namespace stowlet
