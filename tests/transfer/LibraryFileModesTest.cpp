// Every folder and file the library makes is its owner's alone, whatever the
// umask and whatever the mode of a library folder made beforehand; an
// export's files are the user's and follow the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "TransferTestSupport.h"
#include "capture/CapturePayload.h"
#include "ingest/CaptureIngest.h"
#include "support/LocalHttpServer.h"
#include "support/SampleMedia.h"
#include "transfer/ExportImport.h"
#include "transfer/FileImport.h"
#include "transfer/LibraryExport.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Every entry under `folder` (itself excluded) whose mode is not the one
// expected for its type, with the mode it has.
std::map<std::string, mode_t> wrongModes(const fs::path& folder, mode_t file, mode_t dir) {
  std::map<std::string, mode_t> wrong;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const mode_t mode = modeOf(entry.path());
    const mode_t expected = entry.is_directory() ? dir : file;
    if (mode != expected) wrong[fs::relative(entry.path(), folder).string()] = mode;
  }
  return wrong;
}

}  // namespace

TEST(LibraryFileModesTest, LibraryFilesAreTheOwnersAloneAndExportsFollowTheUmask) {
  const Umask umask(022);
  TempDir dir;
  const fs::path root = dir / "library";
  fs::create_directory(root);
  ::chmod(root.c_str(), 0755);  // made by the person beforehand

  LocalHttpServer server;
  writeJPEG(dir / "served.jpg", 64, 48);
  const std::string served = readFile(dir / "served.jpg");
  server.get("/photo.jpg", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(served, "image/jpeg");
  });
  writeJPEG(dir / "local.jpg", 32, 24);
  ::chmod((dir / "local.jpg").c_str(), 0644);

  {
    LibraryStore store(root);
    CaptureIngest ingest(store, server.admittingPolicy());
    CapturePayload post("r1", "https://x.com/someone/status/77", SourceKind::x);
    post.postID = "77";
    post.media =
        std::vector<CaptureMedia>{CaptureMedia(server.url("/photo.jpg"), MediaKind::image)};
    const LibraryItem saved = ingest.saveCapture(post).item;
    ASSERT_TRUE(saved.attachments.at(0).path);
    ASSERT_TRUE(saved.attachments.at(0).thumbnailPath);
    ASSERT_TRUE(FileImport(store).importFile(dir / "local.jpg"));

    // While the store is open the journal files exist too.
    EXPECT_TRUE(fs::exists(root / "library.sqlite-wal"));
    EXPECT_TRUE(fs::exists(root / "library.sqlite-shm"));
    EXPECT_EQ(wrongModes(root, 0600, 0700), (std::map<std::string, mode_t>{}));
    // A folder that existed open to others is the owner's alone once opened.
    EXPECT_EQ(modeOf(root), 0700u);

    LibraryExport(store).exportTo(dir / "export");
  }
  // The export is the user's: the umask decides.
  EXPECT_EQ(filesUnder(dir / "export").size(), 3u);
  EXPECT_EQ(wrongModes(dir / "export", 0644, 0755), (std::map<std::string, mode_t>{}));

  // Imported into a library made from nothing: every folder on the way too.
  const fs::path second = dir / "new/place/library";
  {
    LibraryStore store(second);
    const ImportResult result = ExportImport(store).importExport(dir / "export");
    EXPECT_EQ(result.imported, 2);
    EXPECT_EQ(filesUnder(second / "originals").size(), 2u);
    EXPECT_EQ(wrongModes(dir / "new", 0600, 0700), (std::map<std::string, mode_t>{}));
  }
}
