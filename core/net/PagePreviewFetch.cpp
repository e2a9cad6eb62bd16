// The link preview fetch of MediaDownloader: one page from a public address,
// under a small byte budget, read by parsePreview.
#include <cstdint>

#include "net/MediaDownloader.h"
#include "net/PublicURL.h"
#include "net/StreamingTransfer.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

// A longer page is cut here and read as if complete.
constexpr std::int64_t kPageLimit = 2'000'000;

}  // namespace

PagePreview MediaDownloader::preview(const std::string& text, std::stop_token stop) const {
  const std::string url = PublicURL::validate(text, true, session_->addressPolicy());
  auto check = [](const HTTPResponse& response) {
    if (response.status < 200 || response.status > 299 ||
        response.mimeType.find("html") == std::string::npos) {
      throw StowletError("The website did not return a readable page.");
    }
  };
  StreamingTransfer::Result result =
      StreamingTransfer::run(*session_, HTTPRequest{url}, kPageLimit,
                             StreamingTransfer::Overflow::truncate(), std::nullopt, check, stop);
  const std::string& base = result.response.url.empty() ? url : result.response.url;
  return parsePreview(result.data, base);
}

}  // namespace stowlet
