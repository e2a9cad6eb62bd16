// libcurl, opened on first use: only the commands that download need it and
// its two dozen dependencies, so that the others start without loading them.
// Its headers only are part of the build; the functions come from a table.
#pragma once

#include <curl/curl.h>

namespace stowlet {

// The libcurl functions the transfers call, each named after its symbol
// without the "curl_" prefix.
#define STOWLET_CURL_FUNCTIONS(X) \
  X(global_init)                  \
  X(easy_init)                    \
  X(easy_cleanup)                 \
  X(easy_setopt)                  \
  X(easy_strerror)                \
  X(multi_init)                   \
  X(multi_cleanup)                \
  X(multi_add_handle)             \
  X(multi_remove_handle)          \
  X(multi_perform)                \
  X(multi_poll)                   \
  X(multi_wakeup)                 \
  X(multi_info_read)              \
  X(multi_strerror)               \
  X(slist_append)                 \
  X(slist_free_all)               \
  X(getdate)

struct CurlLibrary {
// A member's name cannot be parenthesised.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define STOWLET_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  STOWLET_CURL_FUNCTIONS(STOWLET_CURL_MEMBER)
#undef STOWLET_CURL_MEMBER
};

// The table, loaded once per process (any thread) and initialised with
// curl_global_init. Throws NetworkError when libcurl cannot be loaded.
const CurlLibrary& curl();

}  // namespace stowlet
