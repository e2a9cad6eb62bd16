/*
 * Carries a page snapshot through its stages on disk: an outline with the promised sizes, numbered
 * chunk files, two joined files, and an empty marker that says the upload is complete. All
 * progress lies in the upload's folder, so a later process can reopen it by id and go on. Chunks
 * are accepted only until the marker exists, and joining removes them only after the marker is
 * written. Discarding or sweeping deletes the whole folder, marker included.
 */
#include "files/SnapshotUpload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <system_error>
#include <vector>

#include "capture/CaptureLimits.h"
#include "files/LibraryPaths.h"
#include "files/PosixFile.h"
#include "support/FileDescriptor.h"
#include "support/NumberText.h"
#include "support/StowletError.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

constexpr const char* kOutline = "outline.json";
constexpr const char* kComplete = "complete";

fs::path uploadsFolder(const LibraryPaths& paths) {
  return paths.root() / "staging" / "snapshots";
}

// Upload ids come from the browser and name a folder: only the UUID form.
std::optional<std::string> uploadID(const std::string& id) {
  // Upper case gives each id one folder, however its letters were typed. The cast to unsigned char
  // is needed because toupper is undefined for negative values.
  std::string upper;
  for (const char c : id) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!isUUIDText(upper)) return std::nullopt;
  return upper;
}

// The JSON library sorts object keys, so equal outlines give equal text. begin relies on this to
// compare a stored outline with a new one.
std::string encodeOutline(const UploadOutline& outline) {
  return nlohmann::json{{"type", outline.type},
                        {"pageBytes", outline.pageBytes},
                        {"textBytes", outline.textBytes},
                        {"began", outline.began}}
      .dump();
}

// A missing, oversized, malformed or incomplete outline all give nullopt. For open that means
// there is no such upload; begin writes the outline afresh.
std::optional<UploadOutline> readOutline(const fs::path& file) {
  std::optional<std::string> text;
  try {
    text = readWholeFile(file, 4096);
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  // With exceptions turned off, a parse error yields a discarded value, which the object test
  // below rejects together with arrays and plain values.
  const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  try {
    UploadOutline outline;
    outline.type = json.at("type").get<std::string>();
    outline.pageBytes = json.at("pageBytes").get<std::int64_t>();
    outline.textBytes = json.at("textBytes").get<std::int64_t>();
    outline.began = json.at("began").get<double>();
    return outline;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

void flushFolder(const fs::path& folder) {
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// These names are also the joined files' names, so they must match pageFile() and textFile().
// Changing them would strand the chunks of uploads already on disk.
const char* partName(UploadPart part) {
  return part == UploadPart::page ? "page" : "text";
}

}  // namespace

std::int64_t SnapshotUpload::chunkCount(std::int64_t bytes) {
  const auto chunk = static_cast<std::int64_t>(limits::kSnapshotChunkBytes);
  // Rounds up. If a chunk held 100 bytes, 250 bytes would need (250 + 99) / 100 = 3 chunks and 0
  // bytes none.
  return (bytes + chunk - 1) / chunk;
}

SnapshotUpload SnapshotUpload::begin(const LibraryPaths& paths, const std::string& id,
                                     const UploadOutline& outline) {
  const std::optional<std::string> name = uploadID(id);
  if (!name) throw StowletError("A snapshot upload needs a UUID as its id.");
  if (outline.type != "text/html" && outline.type != "multipart/related") {
    throw StowletError("A snapshot must be text/html or multipart/related.");
  }
  // An empty page is refused, whereas the text below may be empty, since a page can lack readable
  // words.
  if (outline.pageBytes <= 0 ||
      outline.pageBytes > static_cast<std::int64_t>(limits::kSnapshotBytes)) {
    throw StowletError("The page's snapshot holds " + numberText(outline.pageBytes) +
                       " bytes; a snapshot is kept up to " +
                       numberText(static_cast<std::int64_t>(limits::kSnapshotBytes)) + " bytes.");
  }
  if (outline.textBytes < 0 ||
      outline.textBytes > static_cast<std::int64_t>(limits::kSnapshotTextBytes)) {
    throw StowletError("The page's readable text is longer than a snapshot keeps.");
  }
  const fs::path folder = uploadsFolder(paths) / *name;
  createPrivateFolder(folder);
  if (const std::optional<UploadOutline> before = readOutline(folder / kOutline)) {
    // The start time takes part in the comparison, so a client that begins again must send the
    // same one, not the time of the retry.
    if (encodeOutline(*before) != encodeOutline(outline)) {
      throw StowletError("Another snapshot upload has this id.");
    }
  } else {
    writeFileAtomically(folder / kOutline, encodeOutline(outline), AtomicWrite{0600});
  }
  return SnapshotUpload(folder, *name, outline);
}

std::optional<SnapshotUpload> SnapshotUpload::open(const LibraryPaths& paths,
                                                   const std::string& id) {
  const std::optional<std::string> name = uploadID(id);
  if (!name) return std::nullopt;
  const fs::path folder = uploadsFolder(paths) / *name;
  std::optional<UploadOutline> outline = readOutline(folder / kOutline);
  if (!outline) return std::nullopt;
  return SnapshotUpload(folder, *name, std::move(*outline));
}

fs::path SnapshotUpload::chunkFile(UploadPart part, std::int64_t index) const {
  return folder_ / (std::string(partName(part)) + "." + numberText(index));
}

void SnapshotUpload::writeChunk(UploadPart part, std::int64_t index, std::string_view bytes) {
  // Checked first because finishing removes the chunks, and one written afterwards would never be
  // joined.
  if (complete()) throw StowletError("This snapshot upload is already complete.");
  const std::int64_t total = part == UploadPart::page ? outline_.pageBytes : outline_.textBytes;
  const std::int64_t count = chunkCount(total);
  if (index < 0 || index >= count) {
    throw StowletError("The snapshot upload has no chunk " + numberText(index) + " of its " +
                       partName(part) + ".");
  }
  // Every chunk but the last is whole, so that sizes alone show a gap.
  const auto chunk = static_cast<std::int64_t>(limits::kSnapshotChunkBytes);
  // With chunks of 100 bytes and a total of 250, indexes 0 and 1 must hold 100 bytes and index 2
  // holds 250 - 200 = 50.
  const std::int64_t wanted = index + 1 < count ? chunk : total - chunk * (count - 1);
  if (static_cast<std::int64_t>(bytes.size()) != wanted) {
    throw StowletError("Chunk " + numberText(index) + " of the snapshot's " + partName(part) +
                       " holds " + numberText(static_cast<std::int64_t>(bytes.size())) +
                       " bytes, not " + numberText(wanted) + ".");
  }
  // Sending a chunk again replaces the earlier copy whole, so a client unsure of an
  // acknowledgement can repeat it.
  writeFileAtomically(chunkFile(part, index), bytes, AtomicWrite{0600});
}

void SnapshotUpload::finish() {
  if (complete()) return;
  for (const UploadPart part : {UploadPart::page, UploadPart::text}) {
    const std::int64_t total = part == UploadPart::page ? outline_.pageBytes : outline_.textBytes;
    const fs::path joined = folder_ / (std::string(partName(part)) + ".joining");
    // O_TRUNC drops what an interrupted join left behind, so joining starts over from the chunks.
    // A text of 0 bytes has no chunks but still gets its empty file here.
    const FileDescriptor out(
        ::open(joined.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out) throw std::system_error(errno, std::generic_category(), joined.string());
    for (std::int64_t index = 0; index < chunkCount(total); ++index) {
      // A chunk that was never written makes this read throw, which leaves the upload unmarked and
      // its other chunks in place for another try.
      const std::optional<std::string> bytes =
          readWholeFile(chunkFile(part, index), limits::kSnapshotChunkBytes);
      if (!bytes) throw StowletError("A chunk of the snapshot is too long.");
      if (const int error = writeAll(out.get(), bytes->data(), bytes->size()); error != 0) {
        throw std::system_error(error, std::generic_category(), joined.string());
      }
    }
    // Flushed before the rename, so the final name never stands for bytes that a power loss could
    // take.
    if (::fsync(out.get()) != 0) {
      throw std::system_error(errno, std::generic_category(), joined.string());
    }
    fs::rename(joined, folder_ / partName(part));
  }
  // Written after both parts have their final names. A crash before this point leaves all chunks,
  // and the next finish joins both parts again.
  writeFileAtomically(folder_ / kComplete, "", AtomicWrite{0600});
  // The marker and the renames must be on disk before the chunks go, or a power loss could leave
  // neither chunks nor a complete upload.
  flushFolder(folder_);
  for (const UploadPart part : {UploadPart::page, UploadPart::text}) {
    const std::int64_t total = part == UploadPart::page ? outline_.pageBytes : outline_.textBytes;
    std::error_code ignored;
    for (std::int64_t index = 0; index < chunkCount(total); ++index) {
      // A chunk that cannot be removed does no harm: the upload is already complete, and discard
      // takes it with the folder.
      fs::remove(chunkFile(part, index), ignored);
    }
  }
}

// A folder that cannot be examined counts as not complete.
bool SnapshotUpload::complete() const {
  std::error_code ignored;
  return fs::exists(folder_ / kComplete, ignored);
}

void SnapshotUpload::discard() {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::int64_t SnapshotUpload::sweepOlderThan(const LibraryPaths& paths, double before) noexcept {
  std::int64_t removed = 0;
  try {
    std::error_code error;
    // The error argument turns a missing uploads folder into an empty walk. Errors while moving on
    // still throw and end in the catch below.
    for (const fs::directory_entry& entry : fs::directory_iterator(uploadsFolder(paths), error)) {
      struct stat info {};
      // Uses lstat so that a link to a folder is not taken for an upload.
      if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
      // The folder's time is that of its last chunk or outline written.
      if (static_cast<double>(info.st_mtim.tv_sec) >= before) continue;
      std::error_code ignored;
      if (fs::remove_all(entry.path(), ignored) > 0) ++removed;
    }
  } catch (const std::exception&) {
    // A folder that cannot be walked is left for the next sweep.
  }
  return removed;
}

}  // namespace stowlet
