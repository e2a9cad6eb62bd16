// Which library is in use: the environment, then the recorded setting, then
// the default folder.
#include "files/LibraryLocation.h"

#include <gtest/gtest.h>

#include "files/LibraryPaths.h"
#include "support/ScopedEnv.h"
#include "support/StowletError.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using stowlet::LibraryLocation;
using stowlet::LibraryPaths;
using stowlet::StowletError;
using stowlet::test::ScopedEnv;
using stowlet::test::TempDir;
using stowlet::test::writeFile;

namespace {

// Each test starts with the data folder inside a temporary directory and no path chosen by the
// environment, so the default applies until a test records a setting or sets the variable.
class LibraryLocationTest : public ::testing::Test {
 protected:
  // Stays the first member: the ones below build their paths from it, and members are initialised
  // in declaration order.
  TempDir dir;
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").c_str()};
  ScopedEnv library{"STOWLET_LIBRARY_PATH", nullptr};
  const fs::path setting = dir / "data/Stowlet/NativeHost/library-path";
};

TEST_F(LibraryLocationTest, SettingFileLiesBesideTheInstalledHelper) {
  EXPECT_EQ(LibraryLocation::settingFile(dir / "data"), setting);
}

// Each stage adds a stronger source and leaves the weaker one in place: the setting file is still
// on disk when the environment wins.
TEST_F(LibraryLocationTest, EnvironmentThenSettingThenDefault) {
  const LibraryLocation builtIn = LibraryLocation::current();
  EXPECT_EQ(builtIn.root, dir / "data/Stowlet/Library.stowlet");
  EXPECT_EQ(builtIn.source, LibraryLocation::Source::builtIn);
  EXPECT_EQ(builtIn.describeSource(), "default");

  writeFile(setting, "/srv/my library\n");
  const LibraryLocation recorded = LibraryLocation::current();
  EXPECT_EQ(recorded.root, fs::path("/srv/my library"));
  EXPECT_EQ(recorded.source, LibraryLocation::Source::setting);
  EXPECT_EQ(recorded.describeSource(), "settings file (" + setting.string() + ")");
  EXPECT_EQ(LibraryPaths::defaultRoot(), fs::path("/srv/my library"));

  {
    // An empty variable counts as unset.
    ScopedEnv empty("STOWLET_LIBRARY_PATH", "");
    EXPECT_EQ(LibraryLocation::current().source, LibraryLocation::Source::setting);
  }
  // A relative path is taken from the environment as it stands, while the same text in the setting
  // file is an error.
  ScopedEnv chosen("STOWLET_LIBRARY_PATH", "relative/lib");
  const LibraryLocation environment = LibraryLocation::current();
  EXPECT_EQ(environment.root, fs::path("relative/lib"));
  EXPECT_EQ(environment.source, LibraryLocation::Source::environment);
  EXPECT_EQ(environment.describeSource(), "environment (STOWLET_LIBRARY_PATH)");
  EXPECT_EQ(LibraryPaths::defaultRoot(), fs::path("relative/lib"));
}

TEST_F(LibraryLocationTest, OnlyOneLineFeedEndsTheRecordedPath) {
  const struct {
    std::string content;
    std::string root;
  } cases[] = {
      {"/a/b", "/a/b"},
      {"/a/b\n", "/a/b"},
      {"/a/b \n", "/a/b "},
      {"/a/line\nbreak\n", "/a/line\nbreak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    writeFile(setting, c.content);
    // The data folder is passed in directly, so this tests how the file's text is read, not which
    // source wins.
    EXPECT_EQ(LibraryLocation::recorded(dir / "data"), fs::path(c.root));
  }
}

TEST_F(LibraryLocationTest, ASettingThatNamesNoFolderIsAnErrorNotTheDefault) {
  const std::string sentence =
      "The library setting in " + setting.string() + " is not a folder path.";
  // A lone line feed leaves an empty path once it is dropped. The last case needs its length of 4:
  // without it the string would end at the NUL and become "/a", an acceptable path.
  const std::string contents[] = {"", "\n", "relative/lib\n", std::string("/a\0b", 4)};
  for (const std::string& content : contents) {
    SCOPED_TRACE(content);
    writeFile(setting, content);
    try {
      LibraryLocation::current();
      ADD_FAILURE() << "accepted";
    } catch (const StowletError& error) {
      EXPECT_EQ(error.what(), sentence);
    }
  }
  // Something that cannot be read as a file at all.
  fs::remove(setting);
  // A folder at the setting's path exists but cannot be read as a file, so the error must differ
  // from the one for bad content.
  fs::create_directories(setting);
  try {
    LibraryLocation::current();
    ADD_FAILURE() << "accepted";
  } catch (const StowletError& error) {
    // Searching backwards from position 0 can match only at the start, so 0 means the message
    // begins with this text; the reason after the colon is left open.
    EXPECT_EQ(std::string(error.what())
                  .rfind("Could not read the library setting in " + setting.string() + ": ", 0),
              0u)
        << error.what();
  }
}

}  // namespace
