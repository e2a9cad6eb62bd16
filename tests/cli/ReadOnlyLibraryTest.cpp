// A library that can only be read here (a copy on a read-only mount, or
// another user's): the reading commands work on it as they are, and a change
// is refused in one sentence that says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SeededLibrary.h"
#include "StowletProcess.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "items/LibraryItem.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace stowlet::test;

namespace {

std::string quotedArgument(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs stowlet on `library` where it cannot be written. As root, chmod does
// not stop writes, so the folder is bound read-only in a mount namespace of
// the run's own; without one the run is refused (status -1).
StowletRun runReadOnly(const fs::path& library, const fs::path& scratch,
                       const std::vector<std::string>& args) {
  std::string command =
      "LC_ALL=C.UTF-8 STOWLET_LIBRARY_PATH=" + quotedArgument(library.string()) + " ";
  std::string program = quotedArgument(builtExecutable("cli/stowlet").string());
  for (const std::string& arg : args) program += " " + quotedArgument(arg);
  const std::string folder = quotedArgument(library.string());
  if (::geteuid() == 0) {
    command += "unshare -m sh -c " + quotedArgument("mount --bind " + folder + " " + folder +
                                                    " && mount -o remount,bind,ro " + folder + " " +
                                                    folder + " || exit 99; exec " + program);
  } else {
    command += program;
  }
  command += " >" + quotedArgument((scratch / "out").string()) + " 2>" +
             quotedArgument((scratch / "err").string());
  const int status = std::system(command.c_str());
  StowletRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (run.status == 99) run.status = -1;
  run.out = readFile(scratch / "out");
  run.err = readFile(scratch / "err");
  return run;
}

void setWritable(const fs::path& library, bool writable) {
  const auto perms = fs::perms::owner_write;
  const auto how = writable ? fs::perm_options::add : fs::perm_options::remove;
  fs::permissions(library, perms, how);
  fs::permissions(library / "library.sqlite", perms, how);
}

}  // namespace

TEST(ReadOnlyLibraryTest, ReadingCommandsWorkAndAChangeSaysWhyNot) {
  SeededLibrary library;
  TempDir scratch;
  // Reading commands as they answer on the writable library.
  const std::string listed = runStowlet(library.root, {"list"}).out;
  const std::string status = runStowlet(library.root, {"status"}).out;
  ASSERT_FALSE(listed.empty());
  setWritable(library.root, false);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"list"}, 0, listed, ""},
      {{"status"}, 0, status, ""},
      {{"export", (scratch / "exported").string()},
       0,
       "Exported the library to " + (scratch / "exported").string() + ".\n",
       ""},
      {{"favourite", "AAAA0001"},
       1,
       "",
       "This library can only be read here (a read-only folder, or another user's): it shows "
       "what it holds, but nothing in it can be changed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const StowletRun run = runReadOnly(library.root, scratch.path(), c.args);
    if (run.status == -1) {
      setWritable(library.root, true);
      GTEST_SKIP() << "running as root without a mount namespace of its own, where a read-only "
                      "library cannot be made";
    }
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_TRUE(fs::exists(scratch / "exported" / "stowlet.json"));
  setWritable(library.root, true);
  // Nothing was written meanwhile: the item is as it was.
  stowlet::LibraryStore store(library.root);
  EXPECT_FALSE(store.item(kLinkID)->isFavourite);
}

// A copy taken while the library was open keeps its latest commits in the
// write-ahead log beside it; reading the copy where it cannot be written
// still sees them.
TEST(ReadOnlyLibraryTest, ACopyTakenWhileOpenShowsTheCommitsItsLogHolds) {
  SeededLibrary library;
  TempDir copy;
  TempDir scratch;
  const fs::path root = copy.path() / "library";
  {
    stowlet::LibraryStore store(library.root);
    stowlet::LibraryItem late = sampleItem("url:https://example.org/late", "Written last", 1.8e9);
    late.id = "EEEE0009-0000-4000-8000-000000000009";
    ASSERT_TRUE(store.persist(late, true));
    // The store is still open: its log and shared memory hold that commit.
    ASSERT_TRUE(fs::exists(library.root / "library.sqlite-wal"));
    ASSERT_GT(fs::file_size(library.root / "library.sqlite-wal"), 0u);
    fs::copy(library.root, root, fs::copy_options::recursive);
    ASSERT_TRUE(fs::exists(root / "library.sqlite-wal"));
  }
  setWritable(root, false);
  const StowletRun run = runReadOnly(root, scratch.path(), {"list"});
  setWritable(root, true);
  if (run.status == -1) GTEST_SKIP() << "no mount namespace of its own for a read-only library";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("EEEE0009"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("AAAA0001"), std::string::npos) << run.out;
}

// A library an earlier build wrote, read where it cannot be written: it has
// no table of title keys and cannot be given one, yet lists by title in the
// order of a dictionary, whole and page by page.
TEST(ReadOnlyLibraryTest, AnEarlierBuildsLibraryListsByTitleInDictionaryOrder) {
  TempDir dir;
  const fs::path library = dir / "library";
  fs::create_directories(library);
  fs::copy_file(fs::path(STOWLET_FIXTURE_DIR) / "library-v3.sqlite", library / "library.sqlite");
  stowlet::LibraryPaths folders(library);  // its folders, as the earlier build made them
  {
    // As the earlier build would have saved it.
    RawDatabase raw(library / "library.sqlite");
    raw.exec(
        "INSERT INTO items(id,dedupe,title,source,captured,favourite,trashed,json) SELECT "
        "'NEWITEM','new-dedupe','Éclairs',source,captured+1,0,NULL,json_set(json,'$.id',"
        "'NEWITEM','$.title','Éclairs','$.dedupeKey','new-dedupe') FROM items WHERE "
        "title='recipe'");
  }
  setWritable(library, false);
  TempDir scratch;
  const StowletRun run = runReadOnly(library, scratch.path(), {"list", "--sort", "title"});
  if (run.status == -1) {
    setWritable(library, true);
    GTEST_SKIP() << "running as root without a mount namespace of its own";
  }
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> order = {
      "Blue Sky", "Éclairs",   "Harbour lantern note 1", "notes about lanterns",
      "recipe",   "red square"};
  std::size_t last = 0;
  for (const std::string& title : order) {
    const std::size_t at = run.out.find("  " + title + " · ");
    ASSERT_NE(at, std::string::npos) << title << "\n" << run.out;
    EXPECT_GT(at, last) << title << "\n" << run.out;
    last = at;
  }
  // Page by page: the second page of two starts where the first ended.
  const StowletRun first =
      runReadOnly(library, scratch.path(), {"list", "--sort", "title", "--limit", "2"});
  EXPECT_NE(first.out.find("  Éclairs · "), std::string::npos) << first.out;
  EXPECT_EQ(first.out.find("Harbour"), std::string::npos) << first.out;
  setWritable(library, true);
  RawDatabase raw(library / "library.sqlite");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_schema WHERE name='item_title_keys'"), "0");
}

// A library an older build wrote has none of the tables of pictures' data;
// read where it cannot be given them, the commands that use them answer as
// for a library whose pictures no one has looked at.
TEST(ReadOnlyLibraryTest, AnOlderLibraryWithoutPictureTablesIsReadAsHavingNone) {
  TempDir dir;
  const fs::path root = dir / "library";
  for (const char* folder : {"originals", "thumbnails", "previews", "staging"}) {
    fs::create_directories(root / folder);
    fs::permissions(root / folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
  fs::copy_file(fs::path(STOWLET_FIXTURE_DIR) / "library-v3.sqlite", root / "library.sqlite");
  const std::string listed = [&] {
    const StowletRun run = runReadOnly(root, dir.path(), {"list"});
    return run.status == 0 ? run.out : std::string();
  }();
  if (listed.empty()) {
    GTEST_SKIP() << "running as root without a mount namespace of its own, where a read-only "
                    "library cannot be made";
  }
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"list", "--colour", "red"}, "No items.\n"},
      {{"list", "--colour", "#c0392b"}, "No items.\n"},
      {{"duplicates"}, "No near-identical pictures.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const StowletRun run = runReadOnly(root, dir.path(), c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("no such table"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
  // The file itself was left as the older build wrote it.
  RawDatabase raw(root / "library.sqlite");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_schema WHERE name LIKE 'picture%'"), "0");
}
