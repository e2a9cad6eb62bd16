/*
 * Checks how the library's folder is located, created and guarded, and how files are hashed. The
 * environment tests follow the fallback from the library's own variable to the data home, then the
 * home folder. The others build a real tree in a temporary folder, because permission bits,
 * symbolic links and open descriptors can't be judged from path text alone. Opening a library
 * creates its folders, so each test constructs the paths object before it adds links or loosens
 * modes.
 */
#include "files/LibraryPaths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stop_token>
#include <thread>

#include "support/ScopedEnv.h"
#include "support/StowletError.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using stowlet::LibraryPaths;
using stowlet::StowletError;
using stowlet::test::ScopedEnv;
using stowlet::test::TempDir;

namespace {

// Turns the outcome into text, so that one table can hold refusals and acceptances alike. An
// exception of another type passes through and fails the test.
std::string errorOf(const LibraryPaths& paths, const std::string& relative) {
  try {
    paths.resolve(relative);
  } catch (const StowletError& error) {
    return error.what();
  }
  return "accepted";
}

}  // namespace

TEST(LibraryPathsTest, DefaultRootFollowsEnvironment) {
  ScopedEnv data("XDG_DATA_HOME", "/data/home");
  {
    ScopedEnv library("STOWLET_LIBRARY_PATH", "/elsewhere/Lib");
    EXPECT_EQ(LibraryPaths::defaultRoot(), fs::path("/elsewhere/Lib"));
  }
  {
    // Empty means unset, not the current folder.
    ScopedEnv library("STOWLET_LIBRARY_PATH", "");
    EXPECT_EQ(LibraryPaths::defaultRoot(), fs::path("/data/home/Stowlet/Library.stowlet"));
  }
  ScopedEnv library("STOWLET_LIBRARY_PATH", nullptr);
  // Hides the value set at the top of the test; locals are destroyed in reverse order, so this one
  // goes before that one.
  ScopedEnv noData("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(LibraryPaths::defaultRoot(),
            fs::path("/home/someone/.local/share/Stowlet/Library.stowlet"));
}

// A relative HOME or XDG_DATA_HOME would put the library wherever a program
// happened to start; they are ignored like unset ones.
TEST(LibraryPathsTest, RelativeFoldersInTheEnvironmentAreIgnored) {
  ScopedEnv library("STOWLET_LIBRARY_PATH", nullptr);
  ScopedEnv home("HOME", "/home/someone");
  // "~/data" counts as relative too: a shell expands the tilde, the environment doesn't.
  for (const char* relative : {"data", "./data", "../data", "~/data", ""}) {
    SCOPED_TRACE(relative);
    ScopedEnv data("XDG_DATA_HOME", relative);
    EXPECT_EQ(LibraryPaths::dataHome(), fs::path("/home/someone/.local/share"));
    EXPECT_EQ(LibraryPaths::defaultRoot(),
              fs::path("/home/someone/.local/share/Stowlet/Library.stowlet"));
  }
  ScopedEnv noData("XDG_DATA_HOME", nullptr);
  // HOME is missing only inside the lambda. The result depends on the account running the test, so
  // it is checked for being absolute and then serves as the reference for relative values of HOME.
  const fs::path fromAccount = [] {
    ScopedEnv noHome("HOME", nullptr);
    return LibraryPaths::homeFolder();
  }();
  EXPECT_TRUE(fromAccount.is_absolute());
  for (const char* relative : {"someone", "./home", "~"}) {
    SCOPED_TRACE(relative);
    ScopedEnv relativeHome("HOME", relative);
    EXPECT_EQ(LibraryPaths::homeFolder(), fromAccount);
    EXPECT_TRUE(LibraryPaths::defaultRoot().is_absolute());
  }
  // The loop's values have gone out of scope, so HOME is the absolute folder again and comes back
  // unchanged.
  EXPECT_EQ(LibraryPaths::folderFromEnvironment("HOME"), fs::path("/home/someone"));
}

TEST(LibraryPathsTest, CreatesPrivateFoldersAndKeepsExistingOnes) {
  TempDir dir;
  const fs::path root = dir / "a/b/Library.stowlet";
  // The extra "." and trailing slash must be normalised away: paths compare element by element, so
  // either would make the root differ.
  LibraryPaths paths(root / "." / "");
  EXPECT_EQ(paths.root(), root);
  for (const char* folder : {"", "originals", "thumbnails", "previews", "staging"}) {
    struct stat info {};
    ASSERT_EQ(::stat((*folder ? root / folder : root).c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_TRUE(paths.modeNotes().empty());
  // An existing folder keeps its content; one that others may reach, and a
  // database others may read, become the owner's alone, and opening says so.
  fs::permissions(root / "previews", fs::perms(0755));
  fs::permissions(root, fs::perms(0777));
  fs::permissions(root / "staging", fs::perms(0770));
  stowlet::test::writeFile(root / "originals/keep.txt", "x");
  stowlet::test::writeFile(root / "library.sqlite", "");
  fs::permissions(root / "library.sqlite", fs::perms(0644));
  fs::permissions(root / "thumbnails", fs::perms(0500));  // narrower than usual: left as it is
  LibraryPaths again(root);
  EXPECT_EQ(fs::status(root).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(root / "previews").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(root / "staging").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(root / "thumbnails").permissions(), fs::perms(0500));
  EXPECT_EQ(fs::status(root / "library.sqlite").permissions(), fs::perms(0600));
  EXPECT_TRUE(fs::exists(root / "originals/keep.txt"));
  // The vectors must match in order: root, folders, then the database. Originals, still 0700, and
  // thumbnails, at 0500, give no note.
  EXPECT_EQ(again.modeNotes(),
            (std::vector<std::string>{
                root.string() +
                    " was open to other users (mode 0777); now only its owner may use it (0700).",
                (root / "previews").string() +
                    " was open to other users (mode 0755); now only its owner may use it (0700).",
                (root / "staging").string() +
                    " was open to other users (mode 0770); now only its owner may use it (0700).",
                (root / "library.sqlite").string() +
                    " was open to other users (mode 0644); now only its owner may use it (0600).",
            }));
  fs::permissions(root / "thumbnails", fs::perms(0700));
  // Notes belong to one opening: the modes were tightened by the previous one, so nothing is left
  // to report.
  EXPECT_TRUE(LibraryPaths(root).modeNotes().empty());
}

TEST(LibraryPathsTest, RootThatCannotBeCreatedFailsWithPlatformError) {
  TempDir dir;
  // A plain file as the parent makes creation fail even for root, which a folder without write
  // permission would not.
  stowlet::test::writeFile(dir / "file", "not a folder");
  EXPECT_THROW(LibraryPaths(dir / "file/Library"), fs::filesystem_error);
}

TEST(LibraryPathsTest, ResolveRefusesUnsafePaths) {
  TempDir dir;
  LibraryPaths paths(dir / "lib");
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", dir / "lib/originals/link");
  // A link that stays within the library: resolving must judge where a link leads, not refuse
  // links as such.
  fs::create_directory_symlink(dir / "lib/thumbnails", dir / "lib/originals/inner");

  const std::string invalid = "Invalid managed file path.";
  const std::string outside = "A managed file points outside the library.";
  // Form is judged before place: "a/../b" is invalid though it would stay inside, while "." is
  // well formed but names the root itself. The length 13 keeps the NUL byte and the "b" after it;
  // without it the string would end at "originals/a". Accepted files need not exist.
  const struct {
    std::string relative;
    std::string expected;
  } cases[] = {
      {"", invalid},
      {"/tmp/x", invalid},
      {"originals/../../x", invalid},
      {"a/../b", invalid},
      {"..", invalid},
      {std::string("originals/a\0b", 13), invalid},
      {".", outside},
      {"originals/link/y", outside},
      {"originals/link", outside},
      {"originals/A/B.jpg", "accepted"},
      {"originals/./A/B.jpg", "accepted"},
      {"originals//A.jpg", "accepted"},
      {"originals/inner/x.jpg", "accepted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(errorOf(paths, c.relative), c.expected);
  }
  EXPECT_EQ(paths.resolve("originals/A/B.jpg"), dir / "lib/originals/A/B.jpg");
  // The "." must be gone from the result, since path comparison would see it as an element of its
  // own.
  EXPECT_EQ(paths.resolve("originals/./A/B.jpg"), dir / "lib/originals/A/B.jpg");
}

TEST(LibraryPathsTest, DigestsMatchSha256sum) {
  TempDir dir;
  const std::string emptyDigest =
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(LibraryPaths::digestText(""), emptyDigest);
  stowlet::test::writeFile(dir / "empty", "");
  EXPECT_EQ(LibraryPaths::digest(dir / "empty"), emptyDigest);

  // A few MiB of varied bytes, crossing the 1 MiB read size unevenly.
  std::string big(3 * (1 << 20) + 12345, '\0');
  // Bytes 1 MiB apart differ in their top bit, so hashing one block twice in place of its
  // neighbour would change the digest.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  stowlet::test::writeFile(dir / "big.bin", big);
  // The tool prints 64 hex digits and then the file name; only the digits are kept.
  const std::string reference =
      stowlet::test::runCommand("sha256sum " + (dir / "big.bin").string()).substr(0, 64);
  EXPECT_EQ(LibraryPaths::digest(dir / "big.bin"), reference);
  EXPECT_EQ(LibraryPaths::digestText(big), reference);

  EXPECT_THROW(LibraryPaths::digest(dir / "missing"), fs::filesystem_error);
}

TEST(LibraryPathsTest, CancelledDigestStopsAndClosesTheFile) {
  TempDir dir;
  stowlet::test::writeFile(dir / "data", std::string(2 << 20, 'x'));
  std::stop_source source;
  // Stopping is requested before the digest starts, so the outcome doesn't depend on timing.
  source.request_stop();
  // Listing the folder opens a descriptor itself, but it does so in both counts and cancels out. A
  // file left open by the exception would make the second count one higher.
  auto openFiles = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  const std::size_t before = openFiles();
  EXPECT_THROW(LibraryPaths::digest(dir / "data", source.get_token()), stowlet::CancellationError);
  EXPECT_EQ(openFiles(), before);
}
