// std::unique_ptr owners of libcurl's handles and header lists, shared by
// the session set-up and the transfers.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "net/CurlLibrary.h"

namespace stowlet {

struct CurlEasyCleanup {
  void operator()(CURL* handle) const { curl().easy_cleanup(handle); }
};
struct CurlMultiCleanup {
  void operator()(CURLM* multi) const { curl().multi_cleanup(multi); }
};
struct CurlSlistFree {
  void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};

using EasyHandle = std::unique_ptr<CURL, CurlEasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, CurlMultiCleanup>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistFree>;

}  // namespace stowlet
