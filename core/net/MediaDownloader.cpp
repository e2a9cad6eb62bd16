/*
 * Fetches one image or video and files it under its item in the library. download() expands the
 * address into candidates and tries them in order with fetch(), which validates the address,
 * streams the body into a staging file and renames that to its final place. A 404 is thrown as its
 * own type from the response check, and it alone moves the download on to the next candidate;
 * other errors end it.
 */
#include "net/MediaDownloader.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "files/StagingFile.h"
#include "net/MimeRegistry.h"
#include "net/PublicURL.h"
#include "net/StreamingTransfer.h"
#include "net/WebAddress.h"
#include "support/StowletError.h"
#include "support/Text.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

// Order is preference: these are tried from first to last, after the address as it was given.
constexpr std::array<std::string_view, 3> kXImageAlternatives = {
    "format=jpg&name=orig", "format=png&name=orig", "format=jpg&name=4096x4096"};

// Searched before MimeRegistry, so these types get the extension listed here whatever the registry
// would answer.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kExtensions = {{
    {"image/jpeg", "jpg"},
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/heic", "heic"},
    {"image/heif", "heif"},
    {"image/avif", "avif"},
    {"video/mp4", "mp4"},
    {"video/quicktime", "mov"},
    {"video/webm", "webm"},
}};

// The answer 404, which sends the download on to the next candidate.
class MediaNotFound : public StowletError {
 public:
  MediaNotFound() : StowletError("Media download failed (HTTP 404).") {}
};

}  // namespace

MediaDownloader::MediaDownloader(AddressPolicy policy, std::shared_ptr<HostPacer> pacer)
    : session_(std::make_unique<const HTTPSession>(std::move(policy), std::move(pacer))) {}

MediaDownloader::~MediaDownloader() = default;

// The given address always comes first, and is the whole list when the host or path does not fit.
// On the matching host, `/media/AbC.jpg` yields the id `AbC` and so up to three more addresses,
// one for each query.
std::vector<std::string> MediaDownloader::candidates(const std::string& text) {
  auto address = WebAddress::parse(text);
  if (!address || address->host() != xImageHost) return {text};
  std::string path = address->decodedPath();
  constexpr std::string_view kMedia = "/media/";
  if (!startsWith(path, kMedia)) return {text};

  // Takes the first non-empty piece between dots, so `..AbC.jpg` also gives `AbC`.
  std::string_view rest = std::string_view(path).substr(kMedia.size());
  std::string_view id;
  while (!rest.empty()) {
    std::size_t dot = rest.find('.');
    std::string_view piece = rest.substr(0, dot);
    if (!piece.empty()) {
      id = piece;
      break;
    }
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  // The path is already decoded, so a `%2F` may have become a slash here, and an id with a slash
  // would name a different path in the addresses built below.
  if (id.empty() || id.find('/') != std::string_view::npos) return {text};

  std::vector<std::string> list{text};
  for (std::string_view query : kXImageAlternatives) {
    std::string candidate = "https://" + std::string(xImageHost) + "/media/" + std::string(id) +
                            "?" + std::string(query);
    // The given address may already be one of the alternatives, and a 404 from it would then be
    // asked for twice.
    if (std::find(list.begin(), list.end(), candidate) == list.end())
      list.push_back(std::move(candidate));
  }
  return list;
}

DownloadedMedia MediaDownloader::download(const std::string& text, const std::string& itemID,
                                          MediaKind kind, const LibraryPaths& paths,
                                          std::int64_t maxBytes, std::stop_token stop) const {
  const std::vector<std::string> list = candidates(text);
  if (list.empty()) throw MediaNotFound();
  for (std::size_t i = 0; i < list.size(); ++i) {
    try {
      return fetch(list[i], itemID, kind, paths, maxBytes, stop);
    } catch (const MediaNotFound&) {
      // After the last candidate its 404 goes to the caller; before that it is dropped and the
      // loop goes on.
      if (i + 1 == list.size()) throw;
    }
  }
  throw MediaNotFound();
}

// The comparison is exact, so the type must be lower-case and without parameters, as HTTPResponse
// holds it. With no match in either table the requested kind decides, and a gif then gets `jpg`.
std::string MediaDownloader::fileExtension(const std::string& mimeType, MediaKind kind) {
  for (const auto& [type, extension] : kExtensions) {
    if (type == mimeType) return std::string(extension);
  }
  if (auto extension = MimeRegistry::preferredExtension(mimeType)) return *extension;
  return kind == MediaKind::video ? "mp4" : "jpg";
}

DownloadedMedia MediaDownloader::fetch(const std::string& text, const std::string& itemID,
                                       MediaKind kind, const LibraryPaths& paths,
                                       std::int64_t maxBytes, const std::stop_token& stop) const {
  // Runs for each candidate, and before the staging file is made, so a refused address leaves
  // nothing on disk.
  const std::string url = PublicURL::validate(text, true, session_->addressPolicy());
  // Held (locked) until the file is moved or removed, so that the sweep at
  // the processor's start leaves it alone while this download runs.
  std::optional<StagingFile> held;
  try {
    held.emplace(paths);
  } catch (const fs::filesystem_error&) {
    throw StowletError("Could not prepare the download.");
  }
  const StagingFile& staging = *held;

  // The status is judged before the type, since an error answer is often an HTML page and would
  // otherwise be reported as the wrong kind of content.
  auto check = [kind, maxBytes](const HTTPResponse& response) {
    if (response.status == 404) throw MediaNotFound();
    if (response.status < 200 || response.status > 299) {
      throw StowletError("Media download failed (HTTP " + std::to_string(response.status) + ").");
    }
    const std::string& mime = response.mimeType;
    // A server that sends a generic binary type is believed only when a video was asked for.
    bool media = startsWith(mime, "image/") || startsWith(mime, "video/") ||
                 (mime == "application/octet-stream" && kind == MediaKind::video);
    if (!media) throw StowletError("The source did not return an image or video.");
    // An unannounced length is -1 and passes here, which leaves the limit to the byte count given
    // to the transfer. The message rounds down to whole megabytes: 2'500'000 reads as 2 MB.
    if (response.expectedContentLength > maxBytes) {
      throw StowletError("Media exceeds the " + std::to_string(maxBytes / 1'000'000) +
                         " MB download limit.");
    }
  };
  StreamingTransfer::Result result = StreamingTransfer::run(
      *session_, HTTPRequest{url}, maxBytes,
      StreamingTransfer::Overflow::fail("Media exceeded the download limit."), staging.path(),
      check, stop);

  const std::string& mime = result.response.mimeType;
  const std::string extension = fileExtension(mime, kind);
  // The type received overrules the kind requested: an image request answered with `video/mp4`
  // becomes a video, a gif request answered with `image/png` an image. `application/octet-stream`
  // matches no branch and stays a video.
  MediaKind decided = kind;
  if (startsWith(mime, "video/")) {
    // An animation sent as a GIF stays one when its file is a video: sites
    // play their GIFs as silent MP4 loops.
    decided = kind == MediaKind::gif ? MediaKind::gif : MediaKind::video;
  } else if (mime == "image/gif") {
    // Tested before the general image prefix, which would also match and lose the animation.
    decided = MediaKind::gif;
  } else if (startsWith(mime, "image/")) {
    decided = MediaKind::image;
  }

  // The fresh UUID gives each download its own name, so fetching again for the same item does not
  // replace an earlier file.
  std::string path = "originals/" + itemID + "/" + makeUUID() + "." + extension;
  fs::path destination = paths.resolve(path);
  createPrivateFolder(destination.parent_path());
  // Thrown before the rename, so an empty file never reaches the originals.
  if (result.count < 1) throw StowletError("The downloaded media was empty.");
  // The complete file appears under its final name in one step. This needs both paths on the same
  // file system; otherwise rename throws.
  fs::rename(staging.path(), destination);
  return DownloadedMedia{std::move(path), result.count, decided};
}

}  // namespace stowlet
