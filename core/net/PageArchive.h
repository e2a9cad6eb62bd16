// The archive of a page made on our side, for items that have no snapshot
// from the browser: the page fetched through the public address guard, its
// style sheets, pictures and fonts fetched the same way and put inside it,
// its scripts and everything else that could run or reach out removed, and
// its readable text. Nothing of the page ever runs here: it is parsed, not
// rendered. Blocks the calling thread; any thread (resources are fetched on
// a few threads of its own).
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "net/HTTPSession.h"

namespace stowlet {

struct ArchiveLimits {
  std::int64_t page = 8 * 1024 * 1024;
  std::int64_t resource = 16 * 1024 * 1024;
  // The whole archive, page and resources as written.
  std::int64_t total = 64 * 1024 * 1024;
  int resources = 500;
  // How deep style sheets may import style sheets.
  int imports = 4;
  // Resources fetched at once.
  int parallel = 6;
};

struct ArchivedPage {
  // The address that answered, after redirects.
  std::string url;
  std::string title;
  // One self-contained HTML file, UTF-8.
  std::string html;
  std::string text;
  int resourcesKept = 0;
  // Resources the page named that were refused, failed or passed a limit.
  int resourcesLeftOut = 0;
};

class PageArchive {
 public:
  PageArchive() = delete;

  // Throws StowletError (the guard's refusal, a page that is not HTML or
  // passes the limit), NetworkError or CancellationError.
  static ArchivedPage make(const HTTPSession& session, const std::string& address,
                           std::stop_token stop = {}, const ArchiveLimits& limits = {});
};

}  // namespace stowlet
