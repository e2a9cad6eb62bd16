// Fetches remote media into a library's originals, and link previews, from
// public addresses only. Owns its session; its operations may run on several
// threads at once, each transfer on the thread that asked for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "capture/ServiceHosts.h"
#include "files/LibraryPaths.h"
#include "net/DownloadedMedia.h"
#include "net/PagePreview.h"
#include "net/PublicURL.h"

namespace stowlet {

class HTTPSession;
class HostPacer;

class MediaDownloader {
 public:
  // The image server of the X service; its photos have alternative addresses.
  static constexpr std::string_view xImageHost = hosts::xImageHost;

  // `policy` decides which addresses may be reached; tests admit their
  // loopback server with it.
  // With `pacer`, requests keep to each host's limits (HostPacer) and a
  // host that refuses for now throws RateLimitedError.
  explicit MediaDownloader(AddressPolicy policy = AddressPolicy{},
                           std::shared_ptr<HostPacer> pacer = nullptr);
  ~MediaDownloader();
  MediaDownloader(const MediaDownloader&) = delete;
  MediaDownloader& operator=(const MediaDownloader&) = delete;

  // Stores the media at `text` (or, when gone, at one of its alternatives) as
  // "originals/<itemID>/<UUID>.<ext>" under `paths`. Throws StowletError with a
  // sentence for the user, CancellationError when `stop` is requested, or the
  // platform's error; nothing is left in staging/ after a failure.
  DownloadedMedia download(const std::string& text, const std::string& itemID, MediaKind kind,
                           const LibraryPaths& paths, std::int64_t maxBytes,
                           std::stop_token stop = {}) const;

  // The addresses to try for `text`, which always comes first.
  static std::vector<std::string> candidates(const std::string& text);

  // Title, description and image of the page at `text`, from its first
  // 2,000,000 bytes.
  PagePreview preview(const std::string& text, std::stop_token stop = {}) const;

  // Reads the preview out of a page's meta tags and title element; image
  // addresses are resolved against `baseURL`. Never fails.
  static PagePreview parsePreview(const std::string& html, const std::string& baseURL);

  // The file extension for a response's MIME type; `kind` decides when the
  // type has none.
  static std::string fileExtension(const std::string& mimeType, MediaKind kind);

 private:
  DownloadedMedia fetch(const std::string& text, const std::string& itemID, MediaKind kind,
                        const LibraryPaths& paths, std::int64_t maxBytes,
                        const std::stop_token& stop) const;

  // Behind a pointer so that users of this header do not see libcurl.
  std::unique_ptr<const HTTPSession> session_;
};

}  // namespace stowlet
