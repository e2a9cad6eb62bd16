/*
 * Runs NativeHostInstaller inside a throwaway folder tree, with one folder as the data root and
 * another as the config root, and inspects the files it leaves behind. Installing copies a helper
 * program below the data root and writes a manifest below the config root for the chosen browser.
 * Refreshing brings both up to date, uninstalling takes them away, and recording a library writes
 * a setting next to the helper. The tests compare bytes, permission bits and inode numbers, and
 * they match error sentences word for word, so changing a message breaks them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/NativeHostInstaller.h"
#include "files/LibraryLocation.h"
#include "support/StowletError.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using stowlet::NativeHostInstaller;
using stowlet::StowletError;
using stowlet::test::readFile;
using stowlet::test::TempDir;
using stowlet::test::writeFile;

namespace {

// Adjacent string literals are joined at compile time, so both extension ID macros must expand to
// quoted literals. The closing slash belongs to the origin, and the manifest comparison includes
// it.
const std::string kOrigin = "chrome-extension://" STOWLET_EXTENSION_ID "/";
const std::string kDevOrigin = "chrome-extension://" STOWLET_DEV_EXTENSION_ID "/";

mode_t modeOf(const fs::path& path) {
  // Zeroed because EXPECT_EQ does not stop the function: after a failed lstat the result is then 0
  // rather than leftover stack bytes.
  struct stat info {};
  // lstat does not follow links, so a symbolic link standing where a file should be reports its
  // own mode.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // The mask drops the file type bits and keeps permissions: a regular file's 0100600 becomes
  // 0600.
  return info.st_mode & 07777;
}

// Putting a new file in place by rename gives the path another inode, so an equal number before
// and after shows that the file was not replaced. An overwrite in place keeps the number and would
// go unnoticed here.
ino_t inodeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// Every file below `folder`, relative to it.
std::vector<std::string> filesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  // The recursive iterator throws on a missing folder; an empty list lets callers treat "never
  // created" and "nothing in it" alike.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Folders are left out, so an empty folder does not show up in the result.
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), folder).string());
  }
  // Directory iteration has no defined order; sorting makes the exact list comparisons repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// Gives each test its own folder tree holding just the shipped helper. The data and config roots
// are passed to the installer but not created, which lets a test prove that nothing was written by
// checking that they don't exist.
class NativeHostInstallerTest : public ::testing::Test {
 protected:
  NativeHostInstallerTest() : installer(dir / "data", dir / "config") {
    writeHelper(shipped, "#!/bin/sh\necho shipped\n");
  }

  // Returns void because ASSERT_EQ leaves the function with a plain return, which neither a
  // constructor nor a function with a result allows. The mode is set by chmod so that the umask of
  // the test run has no influence on it.
  static void writeHelper(const fs::path& file, const std::string& bytes, mode_t mode = 0755) {
    writeFile(file, bytes);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
  }

  // The manifest the installer must write, byte for byte.
  std::string expectedManifest() const {
    // Keys are in alphabetical order, the indent is two spaces and the text ends in a newline.
    // fs::canonical throws when the helper does not exist, so call this only after an install.
    return "{\n"
           "  \"allowed_origins\": [\n"
           "    \"" +
           kOrigin +
           "\",\n"
           "    \"" +
           kDevOrigin +
           "\"\n"
           "  ],\n"
           "  \"description\": \"Stowlet local capture inbox\",\n"
           "  \"name\": \"com.stowlet.capture\",\n"
           "  \"path\": \"" +
           fs::canonical(installer.installedHelper()).string() +
           "\",\n"
           "  \"type\": \"stdio\"\n"
           "}\n";
  }

  // An unknown id is a mistake in the test itself. ADD_FAILURE records it without stopping, so the
  // caller goes on with an empty path.
  fs::path manifestFor(const std::string& id) const {
    for (const auto& browser : NativeHostInstaller::browsers()) {
      if (browser.id == id) return installer.manifestLocation(browser);
    }
    ADD_FAILURE() << "no browser " << id;
    return {};
  }

  // Members are initialised in the order of declaration, and both the installer and the shipped
  // path are built from dir, so dir has to stay first.
  TempDir dir;
  NativeHostInstaller installer;
  const fs::path shipped = dir / "build/stowlet-host";
};

TEST(NativeHostOriginsTest, AreTheTwoConfiguredExtensionsInOrder) {
  // Order matters here because refreshConnection treats the same two origins in swapped order as
  // outdated.
  EXPECT_EQ(NativeHostInstaller::extensionIDs(),
            (std::vector<std::string>{STOWLET_EXTENSION_ID, STOWLET_DEV_EXTENSION_ID}));
  EXPECT_EQ(NativeHostInstaller::allowedOrigins(), (std::vector<std::string>{kOrigin, kDevOrigin}));
  for (const std::string& id : NativeHostInstaller::extensionIDs()) {
    // Chrome extension identifiers are 32 letters from a to p, so a mistyped build setting is
    // caught here rather than by a browser that ignores the manifest.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("abcdefghijklmnop"), std::string::npos) << id;
  }
}

// All browsers are installed one after another into the same roots. The helper is therefore
// installed five times at one place, while the manifests add up.
TEST_F(NativeHostInstallerTest, InstallsHelperAndManifestForEveryLinuxBrowser) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"chrome", "google-chrome"},
      {"chromium", "chromium"},
      {"brave", "BraveSoftware/Brave-Browser"},
      {"edge", "microsoft-edge"},
      {"vivaldi", "vivaldi"},
  };
  // Stops the test on a mismatch, since the loop indexes browsers() by position in this table.
  ASSERT_EQ(NativeHostInstaller::browsers().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [id, folder] = cases[i];
    SCOPED_TRACE(id);
    EXPECT_EQ(NativeHostInstaller::browsers()[i].id, id);
    const auto result = installer.install(shipped, id);
    const fs::path manifest =
        dir / "config" / folder / "NativeMessagingHosts" / "com.stowlet.capture.json";
    EXPECT_EQ(result.browserName, NativeHostInstaller::browsers()[i].name);
    EXPECT_EQ(result.manifest, manifest);
    EXPECT_EQ(result.helper, dir / "data/Stowlet/NativeHost/stowlet-host");
    EXPECT_EQ(readFile(manifest), expectedManifest());
    // Modes are set by the installer and not taken from the source: the shipped helper is 0755,
    // yet its copy is expected to be 0700.
    EXPECT_EQ(modeOf(manifest), 0600u);
    EXPECT_EQ(readFile(result.helper), readFile(shipped));
    EXPECT_EQ(modeOf(result.helper), 0700u);
  }
  EXPECT_EQ(modeOf(dir / "data/Stowlet"), 0700u);
  EXPECT_EQ(modeOf(dir / "data/Stowlet/NativeHost"), 0700u);
  // Nothing written aside survives.
  EXPECT_EQ(filesUnder(dir / "data"), std::vector<std::string>{"Stowlet/NativeHost/stowlet-host"});
  // One manifest per browser and no other file, which also rules out leftovers in the browsers'
  // folders.
  EXPECT_EQ(filesUnder(dir / "config").size(), cases.size());
}

TEST_F(NativeHostInstallerTest, RefusesUnknownBrowsersAndMissingHelpersWritingNothing) {
  // Ids are matched exactly, so "Chrome" with a capital letter is as unknown as an empty id.
  for (const std::string id : {"firefox", "dia", "arc", "Chrome", ""}) {
    SCOPED_TRACE(id);
    try {
      installer.install(shipped, id);
      // Reached only when install did not throw; without this line a wrongly accepted browser
      // would pass unnoticed.
      ADD_FAILURE() << "installed for an unknown browser";
    } catch (const StowletError& error) {
      EXPECT_STREQ(error.what(), "Stowlet can't connect to that browser.");
    }
  }
  // The three refused sources differ in kind: a file without execute permission, a path that does
  // not exist, and a folder. A folder usually has its execute bit set, so testing that bit alone
  // would let it through.
  writeHelper(dir / "build/plain", "not executable", 0644);
  for (const fs::path& helper : {dir / "build/plain", dir / "build/missing", dir / "build"}) {
    SCOPED_TRACE(helper);
    try {
      installer.install(helper, "chrome");
      ADD_FAILURE() << "installed a helper that is not an executable file";
    } catch (const StowletError& error) {
      EXPECT_STREQ(error.what(),
                   "Stowlet's capture helper is missing from the app. Reinstall Stowlet.");
    }
  }
  // Neither root existed at the start, so their absence shows that the browser and the helper are
  // both checked before the first write.
  EXPECT_FALSE(fs::exists(dir / "data"));
  EXPECT_FALSE(fs::exists(dir / "config"));
}

TEST_F(NativeHostInstallerTest, ReplacesAnOlderHelperAndKeepsExistingFolderModes) {
  fs::create_directories(dir / "data/Stowlet/NativeHost");
  // Only folders the installer creates itself become 0700. One that is already there, here with
  // 0755, keeps the mode it had.
  ASSERT_EQ(::chmod((dir / "data/Stowlet").c_str(), 0755), 0);
  // The old helper is 0644, so the 0700 expected below cannot have been carried over from the
  // replaced file.
  writeHelper(installer.installedHelper(), "old helper", 0644);

  installer.install(shipped, "chromium");
  EXPECT_EQ(readFile(installer.installedHelper()), readFile(shipped));
  EXPECT_EQ(modeOf(installer.installedHelper()), 0700u);
  EXPECT_EQ(modeOf(dir / "data/Stowlet"), 0755u);
}

TEST_F(NativeHostInstallerTest, InstallingTheInstalledHelperCopiesNothing) {
  installer.install(shipped, "chrome");
  const fs::path link = dir / "link-to-helper";
  // The link has a different path but leads to the same file, so comparing path text would not
  // reveal that source and target are one.
  fs::create_symlink(installer.installedHelper(), link);
  const ino_t before = inodeOf(installer.installedHelper());

  // Skipping the copy must not skip the rest: the second browser still gets its manifest.
  const auto result = installer.install(link, "brave");
  EXPECT_EQ(inodeOf(installer.installedHelper()), before);
  EXPECT_EQ(readFile(result.manifest), expectedManifest());
}

TEST_F(NativeHostInstallerTest, ManifestPathHasSymbolicLinksResolved) {
  fs::create_directories(dir / "real-data");
  fs::create_directory_symlink(dir / "real-data", dir / "linked-data");
  // A second installer reaches the data root through a link. The manifest must name the real
  // folder, which keeps its path valid without the link.
  NativeHostInstaller linked(dir / "linked-data", dir / "config");
  const auto result = linked.install(shipped, "chrome");
  EXPECT_NE(
      readFile(result.manifest)
          .find("\"path\": \"" +
                (fs::canonical(dir / "real-data") / "Stowlet/NativeHost/stowlet-host").string() +
                "\""),
      std::string::npos)
      << readFile(result.manifest);
}

TEST_F(NativeHostInstallerTest, FailedRenameLeavesTargetAndNoTemporaryFile) {
  // A folder where the manifest should go makes the final rename fail.
  const fs::path manifest = manifestFor("edge");
  // A rename cannot put a file over a folder, and the subfolder inside lets the test see that the
  // target survived untouched.
  fs::create_directories(manifest / "occupied");
  try {
    installer.install(shipped, "edge");
    ADD_FAILURE() << "installed over a folder";
  } catch (const StowletError& error) {
    // The sentence is made of the file name and the system's own text for the error.
    EXPECT_STREQ(error.what(), "Could not install com.stowlet.capture.json: Is a directory.");
  }
  EXPECT_TRUE(fs::is_directory(manifest / "occupied"));
  // filesUnder does not list folders, so "occupied" is not reported, whereas a temporary file left
  // beside the manifest would be.
  EXPECT_EQ(filesUnder(manifest.parent_path()), std::vector<std::string>{});
}

TEST_F(NativeHostInstallerTest, RefreshWithoutInstalledHelperTouchesNothing) {
  // An outdated manifest alone does not count as an installation. Refresh looks for the installed
  // helper first, and without it neither repairs the manifest nor copies a helper.
  const fs::path stale = manifestFor("chrome");
  writeFile(stale, "{\"allowed_origins\":[]}");
  EXPECT_FALSE(installer.refreshConnection(shipped));
  EXPECT_EQ(readFile(stale), "{\"allowed_origins\":[]}");
  EXPECT_FALSE(fs::exists(installer.installedHelper()));
}

TEST_F(NativeHostInstallerTest, RefreshRewritesOnlyManifestsWhoseOriginsDiffer) {
  installer.install(shipped, "chrome");
  installer.install(shipped, "brave");
  const ino_t chromeBefore = inodeOf(manifestFor("chrome"));
  // The result tells whether something was changed. Right after an install everything matches, so
  // it is false and the manifest keeps its inode.
  EXPECT_FALSE(installer.refreshConnection(shipped));
  EXPECT_EQ(inodeOf(manifestFor("chrome")), chromeBefore);
  // Refresh repairs manifests that exist and does not connect further browsers.
  EXPECT_FALSE(fs::exists(manifestFor("chromium")));

  // Each text breaks the origin list in another way: one origin missing, the two swapped, one
  // repeated at the end, a string in place of a list, and no such key. The comparison is therefore
  // for the exact ordered list, not for a set of origins.
  const std::string staleCases[] = {
      R"({"allowed_origins":[")" + kOrigin + R"("],"path":"/old"})",
      R"({"allowed_origins":[")" + kDevOrigin + R"(",")" + kOrigin + R"("]})",
      R"({"allowed_origins":[")" + kOrigin + R"(",")" + kDevOrigin + R"(",")" + kOrigin + R"("]})",
      R"({"allowed_origins":")" + kOrigin + R"("})",
      R"({"name":"com.stowlet.capture"})",
  };
  for (const std::string& stale : staleCases) {
    SCOPED_TRACE(stale);
    writeFile(manifestFor("brave"), stale);
    EXPECT_TRUE(installer.refreshConnection(shipped));
    EXPECT_EQ(readFile(manifestFor("brave")), expectedManifest());
    EXPECT_EQ(modeOf(manifestFor("brave")), 0600u);
    // Chrome's manifest is current in each pass, so its unchanged inode shows that the decision is
    // made for each manifest separately.
    EXPECT_EQ(inodeOf(manifestFor("chrome")), chromeBefore);
  }
  // Origins that match are left alone even when the rest of the file differs.
  const std::string matching =
      R"({"allowed_origins":[")" + kOrigin + R"(",")" + kDevOrigin + R"("],"path":"/old"})";
  writeFile(manifestFor("brave"), matching);
  // Only the origins are compared, so the outdated path "/old" does not trigger a rewrite.
  EXPECT_FALSE(installer.refreshConnection(shipped));
  EXPECT_EQ(readFile(manifestFor("brave")), matching);
}

TEST_F(NativeHostInstallerTest, RefreshSkipsManifestsThatAreNotJSONObjects) {
  installer.install(shipped, "chrome");
  // A broken list, a top-level array, an empty file and a bare number cannot be read as an object
  // and stay byte for byte. An object that merely lacks the origins is rewritten instead, as the
  // previous test shows.
  for (const std::string& bad :
       std::vector<std::string>{"{\"allowed_origins\": [", "[\"" + kOrigin + "\"]", "", "7"}) {
    SCOPED_TRACE(bad);
    writeFile(manifestFor("chrome"), bad);
    EXPECT_FALSE(installer.refreshConnection(shipped));
    EXPECT_EQ(readFile(manifestFor("chrome")), bad);
  }
}

TEST_F(NativeHostInstallerTest, RefreshReplacesAChangedHelperOnlyWhenTheNewOneIsExecutable) {
  installer.install(shipped, "vivaldi");
  const fs::path manifest = manifestFor("vivaldi");
  const ino_t manifestBefore = inodeOf(manifest);

  writeHelper(shipped, "#!/bin/sh\necho updated\n");
  // A changed helper alone makes the result true. The manifest's origins still match, so its inode
  // must stay the same.
  EXPECT_TRUE(installer.refreshConnection(shipped));
  EXPECT_EQ(readFile(installer.installedHelper()), "#!/bin/sh\necho updated\n");
  EXPECT_EQ(modeOf(installer.installedHelper()), 0700u);
  EXPECT_EQ(inodeOf(manifest), manifestBefore);

  // Without execute permission the new helper is passed over and the earlier copy stays. Refresh
  // answers false here, where install throws for the same kind of file.
  writeHelper(shipped, "#!/bin/sh\necho broken\n", 0644);
  EXPECT_FALSE(installer.refreshConnection(shipped));
  EXPECT_EQ(readFile(installer.installedHelper()), "#!/bin/sh\necho updated\n");
}

TEST_F(NativeHostInstallerTest, UninstallTakesOnlyOurManifestsAndTheHelperWhenNoneIsLeft) {
  for (const std::string id : {"chrome", "brave", "vivaldi"}) installer.install(shipped, id);
  // Files with the same name that are not ours: another program's helper,
  // a broken file, and a neighbour in a browser's manifest folder.
  const std::string foreign =
      R"({"name":"com.stowlet.capture","path":"/opt/other/stowlet-host","type":"stdio"})";
  // Ownership is decided by the content and not by the file name: this manifest has our name but
  // points to another helper, so uninstall must leave it.
  writeFile(manifestFor("edge"), foreign);
  writeFile(manifestFor("chromium"), "{not json");
  const fs::path neighbour = manifestFor("brave").parent_path() / "org.example.other.json";
  writeFile(neighbour, "{}");
  // The setting is stored in the helper's own folder, so it also tests that removing the helper
  // does not sweep that folder clean.
  installer.recordLibrary(dir / "library");

  auto removal = installer.uninstall("brave");
  EXPECT_EQ(removal.manifests, std::vector<fs::path>{manifestFor("brave")});
  // What remains is listed in the order of browsers(). The foreign Edge manifest and the
  // unreadable Chromium one are not in it, so they don't keep the helper installed.
  EXPECT_EQ(removal.remaining,
            (std::vector<fs::path>{manifestFor("chrome"), manifestFor("vivaldi")}));
  // Two manifests still name the helper, so it has to stay.
  EXPECT_FALSE(removal.helperRemoved);
  EXPECT_TRUE(fs::exists(installer.installedHelper()));

  // Without a browser id, uninstall covers all browsers.
  removal = installer.uninstall(std::nullopt);
  EXPECT_EQ(removal.manifests,
            (std::vector<fs::path>{manifestFor("chrome"), manifestFor("vivaldi")}));
  EXPECT_TRUE(removal.remaining.empty());
  EXPECT_TRUE(removal.helperRemoved);
  EXPECT_FALSE(fs::exists(installer.installedHelper()));

  EXPECT_EQ(readFile(manifestFor("edge")), foreign);
  EXPECT_EQ(readFile(manifestFor("chromium")), "{not json");
  EXPECT_EQ(readFile(neighbour), "{}");
  // The library setting is shared with the commands and the service.
  EXPECT_EQ(stowlet::LibraryLocation::recorded(dir / "data"), dir / "library");

  // Repeating it is harmless: nothing is found, nothing is reported as removed, and no error is
  // thrown.
  removal = installer.uninstall(std::nullopt);
  EXPECT_TRUE(removal.manifests.empty());
  EXPECT_FALSE(removal.helperRemoved);
}

TEST_F(NativeHostInstallerTest, UninstallRemovesTheHelperFolderOnlyWhenEmpty) {
  installer.install(shipped, "chrome");
  EXPECT_TRUE(installer.uninstall("chrome").helperRemoved);
  // Only the folder made for the helper goes. The application folder above it and the browser's
  // manifest folder stay, even though they are now empty.
  EXPECT_FALSE(fs::exists(dir / "data/Stowlet/NativeHost"));
  EXPECT_TRUE(fs::is_directory(dir / "data/Stowlet"));
  EXPECT_TRUE(fs::is_directory(dir / "config/google-chrome/NativeMessagingHosts"));

  // Without any manifest left, the helper goes whichever browser was named.
  installer.install(shipped, "chrome");
  // Deleting the manifest by hand leaves a helper that no browser uses. Naming Edge, which was
  // never connected, must still clean it up.
  fs::remove(manifestFor("chrome"));
  EXPECT_TRUE(installer.uninstall("edge").helperRemoved);
}

TEST_F(NativeHostInstallerTest, UninstallKnowsManifestsWrittenThroughLinkedFolders) {
  fs::create_directories(dir / "real-data");
  fs::create_directory_symlink(dir / "real-data", dir / "linked-data");
  NativeHostInstaller linked(dir / "linked-data", dir / "config");
  linked.install(shipped, "chrome");
  // The manifest holds the path below real-data while this installer was given linked-data, so
  // comparing unresolved paths would take our own manifest for a foreign one.
  const auto removal = linked.uninstall(std::nullopt);
  // manifestFor asks the fixture's installer, which works here because both installers share the
  // config root.
  EXPECT_EQ(removal.manifests, std::vector<fs::path>{manifestFor("chrome")});
  EXPECT_TRUE(removal.helperRemoved);
}

TEST_F(NativeHostInstallerTest, UninstallRefusesUnknownBrowsersRemovingNothing) {
  installer.install(shipped, "chrome");
  try {
    // The id is checked before anything is removed, so the manifest and the helper survive a
    // refused request.
    installer.uninstall("firefox");
    ADD_FAILURE() << "accepted firefox";
  } catch (const StowletError& error) {
    EXPECT_STREQ(error.what(), "Stowlet can't connect to that browser.");
  }
  EXPECT_TRUE(fs::exists(manifestFor("chrome")));
  EXPECT_TRUE(fs::exists(installer.installedHelper()));
}

TEST_F(NativeHostInstallerTest, RecordsTheLibraryAsAnAbsolutePathPrivately) {
  const fs::path previous = fs::current_path();
  fs::create_directories(dir / "work");
  // A relative path is resolved against the working folder, which belongs to the whole process, so
  // it is put back right after the call.
  fs::current_path(dir / "work");
  // The library does not exist at this point, so recording needs only the path text. The "." part
  // and the closing slash are dropped: "libs/./Main.stowlet/" becomes "libs/Main.stowlet" below
  // the working folder.
  const fs::path recorded = installer.recordLibrary("libs/./Main.stowlet/");
  fs::current_path(previous);

  const fs::path expected = dir / "work/libs/Main.stowlet";
  EXPECT_EQ(recorded, expected);
  EXPECT_EQ(installer.librarySetting(), dir / "data/Stowlet/NativeHost/library-path");
  // The file holds a single path closed by a newline, which LibraryLocation::recorded must not
  // return as part of the path.
  EXPECT_EQ(readFile(installer.librarySetting()), expected.string() + "\n");
  EXPECT_EQ(modeOf(installer.librarySetting()), 0600u);
  // Nothing was installed in this test, so recordLibrary has to create the private folder itself.
  EXPECT_EQ(modeOf(dir / "data/Stowlet/NativeHost"), 0700u);

  // A second record replaces the first and leaves nothing aside.
  installer.recordLibrary("/srv/other library");
  EXPECT_EQ(stowlet::LibraryLocation::recorded(dir / "data"), fs::path("/srv/other library"));
  EXPECT_EQ(filesUnder(dir / "data"), std::vector<std::string>{"Stowlet/NativeHost/library-path"});
}

}  // namespace
