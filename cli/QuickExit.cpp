#include "QuickExit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace stowlet::cli {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

void exitAtOnce(int status) {
  // The process ends here, on its one remaining thread of interest.
  if (kSanitized) std::exit(status);  // NOLINT(concurrency-mt-unsafe)
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace stowlet::cli
