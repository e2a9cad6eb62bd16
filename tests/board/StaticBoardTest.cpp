// The parts of an export's static board below the browser: the bundle of
// page modules (run by Node), the word index against the library's own
// search, and an export with its board imported again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>

#include "PageScript.h"
#include "board/BoardAssets.h"
#include "board/ModuleBundle.h"
#include "board/StaticBoard.h"
#include "database/LibraryStore.h"
#include "library/CollectionEdits.h"
#include "library/LibraryListing.h"
#include "library/SnapshotStore.h"
#include "support/LibraryFixture.h"
#include "support/StowletError.h"
#include "support/TempDir.h"
#include "transfer/ExportImport.h"
#include "transfer/LibraryExport.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

using Modules = std::map<std::string, std::string, std::less<>>;

ModuleBundleSource sourceOf(const Modules& modules) {
  ModuleBundleSource source;
  source.read = [modules](std::string_view name) -> std::optional<std::string> {
    const auto found = modules.find(name);
    if (found == modules.end()) return std::nullopt;
    return found->second;
  };
  return source;
}

// What Node prints running `script`.
std::string runInNode(const fs::path& folder, const std::string& script) {
  const fs::path file = folder / "bundle.js";
  std::ofstream(file) << script;
  int status = -1;
  std::string output = runCommand("node " + quoted(file) + " 2>&1", status);
  EXPECT_EQ(status, 0) << output;
  return output;
}

void exportWithBoard(LibraryStore& store, const fs::path& to) {
  ExportOptions options;
  options.beside = [](const ExportContents& contents) {
    StaticBoard::write(contents, "Stowlet library");
  };
  LibraryExport(store).exportTo(to, options);
}

}  // namespace

TEST(ModuleBundleTest, ModulesRunOnceInImportOrderAndShareTheirExports) {
  TempDir dir;
  const Modules modules = {
      {"main.js",
       "import { greet, NAME as who } from './words.js';\n"
       "import './side.js';\n"
       "import {\n  later,\n  counter,\n} from './async.js';\n"
       "console.log(greet(who));\n"
       "later().then((value) => console.log(value, counter.runs));\n"},
      {"words.js",
       "import { counter } from './async.js';\n"
       "counter.runs += 1;\n"
       "export const NAME = 'board';\n"
       "export function greet(name) {\n  return `hello ${name}`;\n}\n"
       "export class Unused {}\n"},
      {"side.js", "import { counter } from './async.js';\nconsole.log('side', counter.runs);\n"},
      {"async.js",
       "export const counter = { runs: 0 };\n"
       "export async function later() {\n  return 'later';\n}\n"},
  };
  const std::string bundle = bundleModules("main.js", sourceOf(modules));
  // A module imported by three runs once, before all of them.
  EXPECT_EQ(runInNode(dir.path(), bundle), "side 1\nhello board\nlater 1\n");
}

TEST(ModuleBundleTest, AStandInTakesTheImportsOfTheModuleItReplaces) {
  TempDir dir;
  Modules modules = {
      {"main.js", "import { api } from './api.js';\nconsole.log(api());\n"},
      {"api.js", "export const api = () => 'server';\n"},
      {"site-api.js", "export const api = () => 'folder';\n"},
  };
  ModuleBundleSource source = sourceOf(modules);
  source.standIns = {{"api.js", "site-api.js"}};
  const std::string bundle = bundleModules("main.js", source);
  EXPECT_EQ(runInNode(dir.path(), bundle), "folder\n");
  EXPECT_EQ(bundle.find("server"), std::string::npos) << "the replaced module was bundled too";
}

TEST(ModuleBundleTest, WhatItCannotBundleStopsIt) {
  struct Case {
    const char* what;
    Modules modules;
    const char* sentence;
  };
  const Case cases[] = {
      {"a cycle",
       {{"main.js", "import { b } from './b.js';\nexport const a = 1;\n"},
        {"b.js", "import { a } from './main.js';\nexport const b = 2;\n"}},
       "The page modules import each other in a cycle through main.js."},
      {"a missing module",
       {{"main.js", "import { b } from './b.js';\n"}},
       "The page module b.js is missing."},
      {"a default export",
       {{"main.js", "export default 5;\n"}},
       "The page module main.js has an export that cannot be bundled."},
      {"a namespace import",
       {{"main.js", "import * as all from './b.js';\n"}, {"b.js", ""}},
       "The page module main.js has an import that cannot be bundled."},
      {"an import from elsewhere",
       {{"main.js", "import { x } from 'https://example.com/x.js';\n"}},
       "The page module main.js has an import that cannot be bundled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      bundleModules("main.js", sourceOf(c.modules));
      ADD_FAILURE() << "bundled";
    } catch (const StowletError& error) {
      EXPECT_STREQ(error.what(), c.sentence);
    }
  }
}

TEST(ModuleBundleTest, TheStaticBoardsScriptIsBundledFromTheBoardsOwnModules) {
  TempDir dir;
  ModuleBundleSource source;
  source.read = [](std::string_view name) -> std::optional<std::string> {
    const std::optional<BoardAsset> asset = boardAsset(name);
    if (!asset) return std::nullopt;
    return std::string(asset->bytes);
  };
  source.standIns = {{"api.js", "site-api.js"}};
  const std::string bundle = bundleModules("site-app.js", source);
  for (const char* module :
       {"cards.js", "masonry.js", "itemview.js", "listing.js", "site-api.js"}) {
    EXPECT_NE(bundle.find(std::string("modules['") + module + "']"), std::string::npos) << module;
  }
  // Parts that change the library or talk to a running board stay out.
  for (const char* module : {"api.js'", "import.js", "export.js", "polling.js", "storage.js"}) {
    EXPECT_EQ(bundle.find(std::string("modules['") + module), std::string::npos) << module;
  }
  const fs::path file = dir / "board.js";
  std::ofstream(file) << bundle;
  int status = -1;
  const std::string output = runCommand("node --check " + quoted(file) + " 2>&1", status);
  EXPECT_EQ(status, 0) << output;
}

// The page finds what the library's search finds: words folded the same way
// (letter case, accents), word starts, every word of the query.
TEST(StaticBoardTest, ThePagesSearchFindsWhatTheLibrarysSearchFinds) {
  LibraryFixture fixture;
  const char* texts[] = {
      "Crème brûlée at the Café de Flore",  "ÉCOLE NATIONALE and a naïve façade",
      "O'Brien sent an e-mail from Zürich", "Straße und Größe",
      "日本語のテキスト and 数字 42",       "harbour lights at dusk",
      "Harbourside café, Reykjavík",        "numbers 2024 and 20240101",
  };
  double when = 1000;
  for (const char* text : texts) {
    LibraryItem item = sampleItem(std::string("url:") + text, "Item", when += 10);
    item.text = text;
    ASSERT_TRUE(fixture.store().persist(item, true));
  }
  LibraryItem tagged = sampleItem("url:tagged", "Tagged", when += 10);
  tagged.tags = {"Holiday"};
  tagged.notes = "remember the ferry";
  ASSERT_TRUE(fixture.store().persist(tagged, true));

  const fs::path folder = fixture.dir / "export";
  exportWithBoard(fixture.store(), folder);
  const std::vector<std::string> queries = {
      "creme",  "BRÛLÉE",      "cafe",        "ecole nat", "NAIVE",       "facade",    "o'brien",
      "e-mail", "mail",        "zurich",      "strasse",   "straße",      "größe",     "日本",
      "42",     "2024",        "harbour",     "harb",      "harbourside", "reykjavik", "holiday",
      "ferry",  "lights dusk", "lights café", "nothing",   "!!!"};
  std::string command = "node " + quoted(kPageScripts / "site-search.mjs") + " " + quoted(folder);
  for (std::string query : queries) {
    for (std::size_t at = 0; (at = query.find('\'', at)) != std::string::npos; at += 4) {
      query.replace(at, 1, "'\\''");
    }
    command += " '" + query + "'";
  }
  int status = -1;
  const std::string output = runCommand(command, status);
  ASSERT_EQ(status, 0) << output;
  const nlohmann::json found = nlohmann::json::parse(output, nullptr, false);
  ASSERT_TRUE(found.is_object()) << output;

  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    LibraryQuery library;
    library.search = query;
    std::vector<std::string> expected = idsOf(LibraryListing(fixture.store()).items(library));
    std::vector<std::string> page = found[query].get<std::vector<std::string>>();
    std::sort(expected.begin(), expected.end());
    std::sort(page.begin(), page.end());
    EXPECT_EQ(page, expected);
  }
  EXPECT_EQ(found["harb"].size(), 2u);  // the case must not be vacuous
}

TEST(StaticBoardTest, AnExportWithItsBoardImportsAsBefore) {
  LibraryFixture fixture;
  const std::string collection = CollectionEdits(fixture.store()).createCollection("Trips").id;
  std::vector<std::string> ids;
  for (int i = 0; i < 30; ++i) {
    LibraryItem item = sampleItem("url:https://example.com/" + std::to_string(i),
                                  "Item " + std::to_string(i), 1000 + i);
    item.sourceURL = "https://example.com/" + std::to_string(i);
    ASSERT_TRUE(fixture.store().persist(item, true));
    ids.push_back(item.id);
  }
  CollectionEdits(fixture.store()).assign({ids[0], ids[1]}, collection, true);
  const fs::path folder = fixture.dir / "export";
  exportWithBoard(fixture.store(), folder);
  ASSERT_TRUE(fs::is_regular_file(folder / "index.html"));
  ASSERT_TRUE(fs::is_regular_file(folder / "site" / "board.js"));
  // Thirty cards in two parts of at most twenty.
  EXPECT_TRUE(fs::is_regular_file(folder / "site" / "data" / "cards-1.js"));
  EXPECT_FALSE(fs::exists(folder / "site" / "data" / "cards-2.js"));

  TempDir other;
  LibraryStore into(other / "library");
  const ImportResult result = ExportImport(into).importExport(folder);
  EXPECT_EQ(result.imported, 30);
  EXPECT_TRUE(result.failures.empty());
  EXPECT_TRUE(result.skipped.empty()) << result.skipped.front().sentence();
  EXPECT_EQ(CollectionEdits(into).collections().front().count, 2);
  EXPECT_FALSE(fs::exists(other / "library" / "site"));
}

namespace {

// The one card picture an export's site holds.
fs::path onlyPicture(const fs::path& exported) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(exported / "site" / "pictures")) {
    if (entry.is_regular_file()) found.push_back(entry.path());
  }
  EXPECT_EQ(found.size(), 1U);
  return found.empty() ? fs::path() : found.front();
}

std::uintmax_t linksOf(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_nlink : 0;
}

}  // namespace

// On the library's volume a card picture is a second name of the library's
// thumbnail; elsewhere a copy. Either way the export keeps the picture it was
// given when the library puts a new thumbnail in its place, as the library
// does, by renaming a new file over it.
TEST(StaticBoardTest, CardPicturesAreLinkedOnTheLibrarysVolumeAndCopiedElsewhere) {
  LibraryFixture fixture;
  LibraryItem item = sampleItem("url:https://example.com/photo", "Photo", 1000);
  Attachment picture(MediaKind::image, AssetRole::original, "photo.jpg", std::nullopt,
                     "https://example.com/photo.jpg");
  picture.thumbnailPath = "thumbnails/" + item.id + "/" + picture.id + ".jpg";
  item.attachments.push_back(picture);
  ASSERT_TRUE(fixture.store().persist(item, true));
  const fs::path thumbnail = fixture.root() / *picture.thumbnailPath;
  fs::create_directories(thumbnail.parent_path());
  std::ofstream(thumbnail, std::ios::binary) << "first picture";

  const fs::path same = fixture.dir / "export";
  exportWithBoard(fixture.store(), same);
  const fs::path linked = onlyPicture(same);
  EXPECT_EQ(readFile(linked), "first picture");
  EXPECT_EQ(linksOf(linked), 2U);

  std::error_code error;
  const bool otherVolume = fs::is_directory("/dev/shm", error) && [&] {
    struct stat a {
    }, b{};
    return ::stat("/dev/shm", &a) == 0 && ::stat(fixture.dir.path().c_str(), &b) == 0 &&
           a.st_dev != b.st_dev;
  }();
  // /dev/shm is memory, another volume than the test's folder.
  char pattern[] = "/dev/shm/stowlet-test-XXXXXX";
  const bool copying = otherVolume && ::mkdtemp(pattern) != nullptr;
  const fs::path elsewhere = copying ? fs::path(pattern) : fs::path();
  fs::path copied;
  if (copying) {
    exportWithBoard(fixture.store(), elsewhere / "export");
    copied = onlyPicture(elsewhere / "export");
    EXPECT_EQ(readFile(copied), "first picture");
    EXPECT_EQ(linksOf(copied), 1U);
  }

  const fs::path replacement = thumbnail.string() + ".new";
  std::ofstream(replacement, std::ios::binary) << "second picture";
  fs::rename(replacement, thumbnail);
  EXPECT_EQ(readFile(linked), "first picture");
  if (copying) {
    EXPECT_EQ(readFile(copied), "first picture");
    fs::remove_all(elsewhere, error);
  }
}

namespace {

// The data a part's script hands the page.
nlohmann::json partData(const fs::path& data, const std::string& kind, std::size_t index) {
  const std::string name = kind + "-" + std::to_string(index) + ".js";
  const std::string script = readFile(data / name);
  const std::string head = "stowletSite.part('" + kind + "'," + std::to_string(index) + ",";
  EXPECT_TRUE(script.starts_with(head) && script.ends_with(");\n")) << name;
  if (script.size() < head.size() + 3) return nullptr;
  return nlohmann::json::parse(script.substr(head.size(), script.size() - head.size() - 3), nullptr,
                               false);
}

}  // namespace

// The cards and item views are written by several threads at once in runs of
// whole parts, and most of the board before the originals are copied: every
// item still lands in its place, each snapshot under its number, and the page
// is there only once the rest is.
TEST(StaticBoardTest, PartsWrittenMeanwhileHoldEveryItemInItsPlaceAndThePageComesLast) {
  LibraryFixture fixture;
  constexpr int kItems = 520;  // two runs of parts, the second short
  std::vector<std::string> newest;
  for (int i = 0; i < kItems; ++i) {
    LibraryItem item = sampleItem("url:https://example.com/" + std::to_string(i),
                                  "Item " + std::to_string(i), 1000 + i);
    ASSERT_TRUE(fixture.store().persist(item, true));
    newest.insert(newest.begin(), item.id);
  }
  // Snapshots of the items on either side of the runs' boundary, and of the
  // newest: their numbers follow the items' order, an item's own the order
  // they were taken in.
  SnapshotStore snapshots(fixture.store());
  double taken = 100;
  const auto snapshotOf = [&](std::size_t number, const std::string& text) {
    snapshots.add(newest[number], "<p>" + text + "</p>",
                  SnapshotInput{kSnapshotFromBrowser, "text/html", taken += 1, text});
  };
  snapshotOf(500, "breakwater");
  snapshotOf(499, "lighthouse");
  snapshotOf(500, "quayside");
  snapshotOf(0, "newest");

  const fs::path folder = fixture.dir / "export";
  StaticBoard board("Stowlet library");
  ExportOptions options;
  bool pageBeforeFinish = true;
  options.meanwhile = [&](const ExportContents& contents, const std::stop_token& stop) {
    board.prepare(contents, stop);
  };
  options.beside = [&](const ExportContents& contents) {
    pageBeforeFinish =
        fs::exists(folder / "index.html") || fs::exists(folder / "site/data/meta.js");
    board.finish(contents);
  };
  LibraryExport(fixture.store()).exportTo(folder, options);
  EXPECT_FALSE(pageBeforeFinish);
  ASSERT_TRUE(fs::is_regular_file(folder / "index.html"));

  const fs::path data = folder / "site" / "data";
  std::vector<std::string> cards, details;
  for (std::size_t part = 0; fs::exists(data / ("cards-" + std::to_string(part) + ".js")); ++part) {
    const nlohmann::json list = partData(data, "cards", part);
    ASSERT_TRUE(list.is_array());
    EXPECT_LE(list.size(), StaticBoard::kCardsPerPart);
    for (const nlohmann::json& card : list) cards.push_back(card["id"]);
  }
  std::map<std::string, std::vector<std::size_t>> numbersOf;
  for (std::size_t part = 0; fs::exists(data / ("items-" + std::to_string(part) + ".js")); ++part) {
    const nlohmann::json list = partData(data, "items", part);
    ASSERT_TRUE(list.is_array());
    for (const nlohmann::json& detail : list) {
      details.push_back(detail["id"]);
      for (const nlohmann::json& snapshot : detail["snapshots"]) {
        numbersOf[detail["id"]].push_back(snapshot["number"]);
      }
    }
  }
  EXPECT_EQ(cards, newest);
  EXPECT_EQ(details, newest);
  const auto textOf = [&](std::size_t number) {
    const nlohmann::json content = partData(data, "snapshot", number);
    return content.is_object() ? content["text"].get<std::string>() : std::string();
  };
  ASSERT_EQ(numbersOf.size(), 3u);
  ASSERT_EQ(numbersOf[newest[0]], std::vector<std::size_t>{0});
  ASSERT_EQ(numbersOf[newest[499]], std::vector<std::size_t>{1});
  ASSERT_EQ(numbersOf[newest[500]], (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(textOf(0), "newest");
  EXPECT_EQ(textOf(1), "lighthouse");
  EXPECT_EQ(textOf(2), "breakwater");
  EXPECT_EQ(textOf(3), "quayside");
  EXPECT_FALSE(fs::exists(data / "snapshot-4.js"));
}

// A page of cards reads a bounded number of the data's parts, so that a
// search whose matches lie far apart shows its first cards without waiting
// for a hundred files; paging on gives every match once, in order. A page of
// the newest items, whose cards lie together, is still a whole page.
TEST(StaticBoardTest, APageReadsABoundedNumberOfPartsAndPagingOnLosesNoCard) {
  LibraryFixture fixture;
  constexpr int kItems = 1000;
  std::vector<std::string> newest, matching;
  for (int i = 0; i < kItems; ++i) {
    LibraryItem item = sampleItem("url:https://example.com/" + std::to_string(i),
                                  "Item " + std::to_string(i), 1000 + i);
    // Every tenth: two matches in each part of twenty.
    if (i % 10 == 0) item.text = "moored in the harbour";
    ASSERT_TRUE(fixture.store().persist(item, true));
    newest.insert(newest.begin(), item.id);
    if (i % 10 == 0) matching.insert(matching.begin(), item.id);
  }
  const fs::path folder = fixture.dir / "export";
  exportWithBoard(fixture.store(), folder);

  int status = -1;
  const std::string output = runCommand(
      "node " + quoted(kPageScripts / "site-pages.mjs") + " " + quoted(folder) + " harbour ''",
      status);
  ASSERT_EQ(status, 0) << output;
  const nlohmann::json found = nlohmann::json::parse(output, nullptr, false);
  ASSERT_TRUE(found.is_object()) << output;

  const auto pagedIds = [&](const char* query, std::vector<std::size_t>& sizes) {
    std::vector<std::string> ids;
    for (const nlohmann::json& page : found[query]) {
      EXPECT_LE(page["parts"].get<int>(), 24) << query;
      sizes.push_back(page["ids"].size());
      for (const nlohmann::json& id : page["ids"]) ids.push_back(id);
    }
    return ids;
  };
  std::vector<std::size_t> searchSizes, newestSizes;
  EXPECT_EQ(pagedIds("harbour", searchSizes), matching);
  // 100 matches in 50 parts: 48 cards from 24 parts, 48 more, the last 4.
  EXPECT_EQ(searchSizes, (std::vector<std::size_t>{48, 48, 4}));
  EXPECT_EQ(pagedIds("", newestSizes), newest);
  EXPECT_EQ(newestSizes, std::vector<std::size_t>(10, 100));
}
