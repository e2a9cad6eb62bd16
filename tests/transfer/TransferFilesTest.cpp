// Whole-file copies keep a sparse file's holes, in the copy helper and through
// an export and its import.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TransferTestSupport.h"
#include "support/LibraryFixture.h"
#include "transfer/ExportImport.h"
#include "transfer/LibraryExport.h"
#include "transfer/TransferFiles.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

constexpr off_t kSparseSize = 16 << 20;
// Data at the very start, in the middle and in the last 4 KiB, so the file ends in data and has
// two holes between the pieces.
constexpr off_t kDataAt[] = {0, 5 << 20, kSparseSize - 4096};

// 16 MiB of which three 4 KiB pieces hold data; the rest is holes.
void writeSparse(const fs::path& file) {
  fs::create_directories(file.parent_path());
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_GE(fd, 0);
  // Extending the empty file sets its full length without writing data, so whatever the loop does
  // not write stays a hole.
  ASSERT_EQ(::ftruncate(fd, kSparseSize), 0);
  for (off_t at : kDataAt) {
    // The letter depends on the offset: 0 gives 'a', 5 MiB gives 'h' and the last piece 'c'. A
    // copy that put a piece in the wrong place would therefore differ.
    const std::string piece(4096, static_cast<char>('a' + at % 23));
    ASSERT_EQ(::pwrite(fd, piece.data(), piece.size(), at), 4096);
  }
  ::close(fd);
}

std::int64_t allocated(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  // st_blocks counts units of 512 bytes whatever the file system's block size; three 4 KiB pieces
  // alone make 24 of them.
  return static_cast<std::int64_t>(info.st_blocks) * 512;
}

// Same length and bytes as the sparse file, and holes kept.
void expectSparseCopy(const fs::path& source, const fs::path& copy) {
  EXPECT_EQ(fs::file_size(copy), static_cast<std::uintmax_t>(kSparseSize)) << copy;
  EXPECT_EQ(readFile(copy), readFile(source)) << copy;
  // The limit of 1 MiB leaves room for coarser allocation than 12 KiB of data needs, yet a copy
  // with its holes filled in would take 16 MiB.
  EXPECT_LT(allocated(copy), 1 << 20) << copy;
}

TEST(TransferFilesTest, CopiesKeepHolesAndEveryByte) {
  TempDir dir;
  writeSparse(dir / "sparse");
  // Without holes in the source the later size checks would say nothing about copying, so the test
  // stops here.
  ASSERT_LT(allocated(dir / "sparse"), 1 << 20) << "the file system keeps no holes";
  // A file ending in a hole, and one with no holes at all.
  {
    const int fd = ::open((dir / "tail").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
    // Nothing follows the 4 bytes but a hole. A copy that ended with the last data would be 4
    // bytes long instead of 8 MiB, and the comparison of contents would catch it.
    ASSERT_EQ(::ftruncate(fd, 8 << 20), 0);
    ::close(fd);
  }
  // 100,000 is not a multiple of 4096, so the last block is only partly filled.
  writeFile(dir / "dense", std::string(100'000, 'd'));

  // The sources are regular files, so both ways of treating links must give the same copy.
  for (SourceLinks links : {SourceLinks::follow, SourceLinks::refuse}) {
    const std::string suffix = links == SourceLinks::follow ? ".follow" : ".refuse";
    copyRegularFile(dir / "sparse", dir / ("sparse" + suffix), links);
    expectSparseCopy(dir / "sparse", dir / ("sparse" + suffix));
    copyRegularFile(dir / "tail", dir / ("tail" + suffix), links);
    EXPECT_EQ(readFile(dir / ("tail" + suffix)), readFile(dir / "tail"));
    EXPECT_LT(allocated(dir / ("tail" + suffix)), 1 << 20);
    copyRegularFile(dir / "dense", dir / ("dense" + suffix), links);
    EXPECT_EQ(readFile(dir / ("dense" + suffix)), std::string(100'000, 'd'));
  }
}

TEST(TransferFilesTest, ExportAndImportKeepHoles) {
  LibraryFixture source;
  LibraryItem item = sampleItem("url:https://example.com/disk");
  const std::string path = placeOriginal(source.store(), item.id, "img", writeSparse);
  item.attachments = {
      Attachment(MediaKind::file, AssetRole::original, "disk.img", path, std::nullopt)};
  ASSERT_TRUE(source.store().persist(item, true));

  TempDir exports;
  LibraryExport(source.store()).exportTo(exports / "export");
  // The export keeps the managed path, so one relative path finds the file in both places.
  expectSparseCopy(source.root() / path, exports / "export" / path);

  LibraryFixture target;
  ASSERT_EQ(ExportImport(target.store()).importExport(exports / "export").imported, 1);
  const std::vector<LibraryItem> imported = target.store().allItems();
  ASSERT_EQ(imported.size(), 1u);
  // The path comes from the imported item, since the target library need not store the file under
  // the source's path.
  expectSparseCopy(source.root() / path,
                   target.store().paths().resolve(*imported.front().attachments.front().path));
}

}  // namespace
