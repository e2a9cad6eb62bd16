// A snapshot on its way from the browser: the folder
// staging/snapshots/<upload id>/ that its numbered chunks are written to one
// by one, each flushed to disk before the host acknowledges it, possibly by
// several host processes one after another. Finishing joins the chunks into
// the page and its readable text and marks the upload complete; the
// processor then keeps it as the item's snapshot and removes the folder.
// staging/'s own sweep takes only files directly in it, so an upload in
// progress is safe from it; uploads left unfinished are swept by age.
// Any thread; one writer per upload at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace stowlet {

class LibraryPaths;

enum class UploadPart { page, text };

struct UploadOutline {
  std::string type;  // the page's media type
  std::int64_t pageBytes = 0;
  std::int64_t textBytes = 0;
  double began = 0;  // when the snapshot was taken, seconds since 1970 UTC
};

class SnapshotUpload {
 public:
  // Starts the upload `id` (a UUID) of `outline`. Throws StowletError for an
  // id that is not a UUID, a type that is not kept, sizes beyond the limits,
  // or an id that is in use with another outline; beginning again with the
  // same outline keeps the chunks written so far.
  static SnapshotUpload begin(const LibraryPaths& paths, const std::string& id,
                              const UploadOutline& outline);
  // The upload `id` as begun; nullopt when there is none (or the id is not
  // a UUID).
  static std::optional<SnapshotUpload> open(const LibraryPaths& paths, const std::string& id);

  // Writes chunk `index` of `part` durably. Throws StowletError for an index
  // or size the outline does not allow, or once the upload is complete.
  void writeChunk(UploadPart part, std::int64_t index, std::string_view bytes);
  // Joins the chunks into the page and the text. Throws StowletError naming
  // what is missing or too long; a finished upload finishes again as it is.
  void finish();

  bool complete() const;
  const UploadOutline& outline() const { return outline_; }
  const std::string& id() const { return id_; }
  // The joined files, once complete.
  std::filesystem::path pageFile() const { return folder_ / "page"; }
  std::filesystem::path textFile() const { return folder_ / "text"; }
  // Removes the folder and all in it.
  void discard();

  // How long an upload waits for its capture to be processed: a capture may
  // wait in the inbox while no processor runs, so days rather than hours.
  static constexpr double kAbandonedAfter = 7 * 86400.0;

  // Removes uploads last written before `before` (seconds since 1970 UTC); the
  // number removed. Never throws.
  static std::int64_t sweepOlderThan(const LibraryPaths& paths, double before) noexcept;

  // The chunks of a part of `bytes` bytes.
  static std::int64_t chunkCount(std::int64_t bytes);

 private:
  SnapshotUpload(std::filesystem::path folder, std::string id, UploadOutline outline)
      : folder_(std::move(folder)), id_(std::move(id)), outline_(std::move(outline)) {}
  std::filesystem::path chunkFile(UploadPart part, std::int64_t index) const;

  std::filesystem::path folder_;
  std::string id_;
  UploadOutline outline_;
};

}  // namespace stowlet
