#include "board/StaticBoard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <exception>
#include <map>
#include <numeric>
#include <set>
#include <thread>
#include <utility>

#include "board/BoardAssets.h"
#include "board/BoardItemJSON.h"
#include "board/ModuleBundle.h"
#include "board/ServedFileType.h"
#include "board/StaticSearchIndex.h"
#include "files/LibraryPaths.h"
#include "files/PosixFile.h"
#include "library/ItemKind.h"
#include "library/ListingVocabulary.h"
#include "library/PublishedOrder.h"
#include "support/HTMLText.h"
#include "support/Mutex.h"
#include "support/StowletError.h"
#include "support/ThreadAnnotations.h"
#include "transfer/TransferFiles.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

// Nothing is fetched from elsewhere and nothing inline runs; the pictures,
// videos and PDFs are the export's own files.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "media-src 'self'; frame-src 'self'; connect-src 'none'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'";

// The page's flags of an item (site-api.js reads them).
constexpr int kFavourite = 1;
constexpr int kTrashed = 2;
constexpr int kOnBoard = 4;
constexpr int kUnsorted = 8;
// Bits 4 to 6 hold the kind's place in kKinds.
constexpr int kPost = 128;
constexpr std::array<const char*, 5> kKinds = {"photo", "video", "text", "link", "file"};

std::string dumped(const nlohmann::json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A library path as a relative address: every byte but the unreserved and
// "/" escaped, so that "#", "?" or "%" in a file name stay part of it.
std::string addressOf(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(c);
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// The attachment a card pictures: the first with a thumbnail (as the board's
// cards choose).
const Attachment* pictured(const LibraryItem& item) {
  for (const Attachment& attachment : item.attachments) {
    if (attachment.thumbnailPath) return &attachment;
  }
  return nullptr;
}

// Where the site keeps its copy of an item's card picture. Only the card's
// picture is copied, one file per item in 256 folders: the copies are most
// of an export's cost beyond the originals, and some file systems a folder
// is carried on hold no more than 65,534 entries in a folder.
std::string pictureCopy(const LibraryItem& item, const Attachment& attachment) {
  const std::string extension = pathExtension(*attachment.thumbnailPath);
  std::string shard = item.id.substr(0, 2);
  for (char& c : shard) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "site/pictures/" + shard + "/" + item.id + "-" + attachment.id +
         (extension.empty() ? "" : "." + extension);
}

// An original that the browser shows as a picture, with nothing in it that
// could run.
bool showsAsPicture(const Attachment& attachment) {
  if (!attachment.path) return false;
  const ServedFileType type = ServedFileType::of(*attachment.path);
  return type.inlineViewable && !type.active && type.contentType.starts_with("image/");
}

// The board's server addresses in a card or an item view, replaced by the
// export's relative ones. Of the thumbnails only the card's picture is kept;
// another attachment shows its original where that is a picture.
class LocalAddresses {
 public:
  explicit LocalAddresses(const LibraryItem& item) {
    const Attachment* picture = pictured(item);
    for (const Attachment& attachment : item.attachments) {
      if (attachment.path) {
        map_[attachmentAddress(item.id, attachment.id, "original")] = addressOf(*attachment.path);
      }
      if (!attachment.thumbnailPath) continue;
      const std::string thumbnail = attachmentAddress(item.id, attachment.id, "thumbnail");
      if (&attachment == picture) {
        map_[thumbnail] = addressOf(pictureCopy(item, attachment));
      } else if (showsAsPicture(attachment)) {
        map_[thumbnail] = addressOf(*attachment.path);
      }
    }
    if (item.avatarPath) map_[avatarAddress(item.id)] = addressOf(*item.avatarPath);
  }

  void apply(nlohmann::json& json, const char* key) const {
    if (!json.contains(key) || !json[key].is_string()) return;
    const auto found = map_.find(json[key].get<std::string>());
    // An address with no file behind it is dropped, not left pointing away.
    if (found == map_.end()) {
      json.erase(key);
    } else {
      json[key] = found->second;
    }
  }

 private:
  std::map<std::string, std::string> map_;
};

nlohmann::json localCard(const LibraryItem& item, const LocalAddresses& addresses) {
  nlohmann::json card = cardJSON(item);
  if (card.contains("thumbnail")) addresses.apply(card["thumbnail"], "url");
  addresses.apply(card, "avatar");
  return card;
}

nlohmann::json localDetail(const LibraryItem& item,
                           const std::vector<LibraryCollection>& collections,
                           const LocalAddresses& addresses) {
  nlohmann::json detail = detailJSON(item, collections);
  if (detail.contains("thumbnail")) addresses.apply(detail["thumbnail"], "url");
  addresses.apply(detail, "avatar");
  for (nlohmann::json& attachment : detail["attachments"]) {
    addresses.apply(attachment, "original");
    addresses.apply(attachment, "thumbnail");
  }
  return detail;
}

int flagsOf(const LibraryItem& item) {
  int flags = 0;
  if (item.isFavourite) flags |= kFavourite;
  if (item.trashedAt) flags |= kTrashed;
  if (item.isOnBoard()) flags |= kOnBoard;
  if (item.collectionIDs.empty()) flags |= kUnsorted;
  if (admitsItem(KindFilter::post, item)) flags |= kPost;
  const std::string kind = nameOf(itemKind(item));
  const auto found = std::find(kKinds.begin(), kKinds.end(), kind);
  return flags | static_cast<int>(found - kKinds.begin()) << 4;
}

bool titleBefore(const std::string& a, const std::string& b) {
  // SQLite's NOCASE: ASCII letters folded, every other byte as it is.
  const auto fold = [](char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return fold(x) < fold(y); });
}

// The items' places in the listing orders of the board's sorts.
struct Orders {
  std::vector<std::size_t> newest;  // item positions; an item's number is its place here
  std::vector<std::uint32_t> oldest, published, title;  // numbers
};

Orders ordersOf(const std::vector<LibraryItem>& items) {
  Orders orders;
  orders.newest.resize(items.size());
  std::iota(orders.newest.begin(), orders.newest.end(), std::size_t{0});
  std::sort(orders.newest.begin(), orders.newest.end(), [&](std::size_t a, std::size_t b) {
    if (items[a].capturedAt != items[b].capturedAt)
      return items[a].capturedAt > items[b].capturedAt;
    return items[a].id < items[b].id;
  });
  const auto numbered = [&](auto before) {
    std::vector<std::uint32_t> numbers(items.size());
    std::iota(numbers.begin(), numbers.end(), std::uint32_t{0});
    std::sort(numbers.begin(), numbers.end(), [&](std::uint32_t a, std::uint32_t b) {
      return before(items[orders.newest[a]], items[orders.newest[b]]);
    });
    return numbers;
  };
  orders.oldest = numbered([](const LibraryItem& a, const LibraryItem& b) {
    if (a.capturedAt != b.capturedAt) return a.capturedAt < b.capturedAt;
    return a.id < b.id;
  });
  // Positions are read once each: reading a date costs more than comparing.
  std::vector<PublishedPosition> positions;
  positions.reserve(items.size());
  for (const LibraryItem& item : items) positions.push_back(PublishedPosition::of(item));
  orders.published = numbered([&](const LibraryItem& a, const LibraryItem& b) {
    return positions[static_cast<std::size_t>(&a - items.data())].precedes(
        positions[static_cast<std::size_t>(&b - items.data())]);
  });
  orders.title = numbered([](const LibraryItem& a, const LibraryItem& b) {
    if (titleBefore(a.title, b.title)) return true;
    if (titleBefore(b.title, a.title)) return false;
    return a.id < b.id;
  });
  return orders;
}

// Copies the cards' pictures on threads of their own while the data are
// written: each copy is a few small system calls that wait on the disk, and
// there are as many as items. A thumbnail gone from the library leaves its
// card the board's placeholder; any other failure is the export's.
class PictureCopies {
 public:
  static constexpr unsigned kThreads = 4;

  PictureCopies(const ExportContents& contents, const std::vector<std::size_t>& order) {
    std::set<fs::path> folders;
    for (const std::size_t position : order) {
      const LibraryItem& item = contents.items[position];
      const Attachment* picture = pictured(item);
      if (!picture) continue;
      fs::path target = contents.folder / pictureCopy(item, *picture);
      if (folders.insert(target.parent_path()).second) fs::create_directories(target.parent_path());
      copies_.push_back({contents.paths.resolve(*picture->thumbnailPath), std::move(target)});
    }
    for (unsigned i = 0; i < kThreads; ++i) threads_.emplace_back([this] { run(); });
  }
  // When the export failed first: the copies stop and their failure is dropped.
  ~PictureCopies() {
    stopped_ = true;
    join();
  }
  PictureCopies(const PictureCopies&) = delete;
  PictureCopies& operator=(const PictureCopies&) = delete;

  // Waits for every copy; throws the first failure.
  void finish() {
    join();
    std::exception_ptr failure;
    {
      const MutexLock lock(mutex_);
      failure = std::exchange(failure_, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:
  struct Copy {
    fs::path source, target;
  };

  void join() {
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

  void run() {
    for (std::size_t at = next_++; at < copies_.size() && !stopped_; at = next_++) {
      try {
        if (linked(copies_[at].source, copies_[at].target)) continue;
        copyRegularFile(copies_[at].source, copies_[at].target, SourceLinks::follow,
                        CopyAccess::user);
      } catch (const fs::filesystem_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory) fail();
      } catch (...) {
        fail();
      }
    }
  }

  // On the library's own volume a picture is linked rather than copied: one
  // call instead of a file's worth, for as many pictures as items. The
  // library replaces a thumbnail by renaming a new file over it and never
  // writes into one, so the export's name keeps the picture it was given.
  // Only a regular file is linked; anything else, or another volume, is
  // copied as before.
  static bool linked(const fs::path& source, const fs::path& target) {
    struct stat info {};
    return ::lstat(source.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::link(source.c_str(), target.c_str()) == 0;
  }

  void fail() {
    const MutexLock lock(mutex_);
    if (!failure_) failure_ = std::current_exception();
    stopped_ = true;
  }

  std::vector<Copy> copies_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopped_{false};
  Mutex mutex_;
  std::exception_ptr failure_ GUARDED_BY(mutex_);
  std::vector<std::thread> threads_;
};

void writeText(const fs::path& file, std::string_view text) {
  // Parts of an export, made again by exporting again: no flush each.
  writeFileAtomically(file, text, AtomicWrite{.permissions = std::nullopt, .durable = false});
}

// Writes the index's parts; the first word of each, for the page to find
// the parts a word lies in.
nlohmann::json writeIndex(const StaticSearchIndex& index, const fs::path& data,
                          const std::string& kind) {
  nlohmann::json firstWords = nlohmann::json::array();
  const std::vector<StaticSearchIndex::Part> parts = index.parts(StaticBoard::kSearchPartBytes);
  for (std::size_t at = 0; at < parts.size(); ++at) {
    firstWords.push_back(parts[at].firstWord);
    writeText(data / (kind + "-" + std::to_string(at) + ".js"), parts[at].script);
  }
  return firstWords;
}

// Writes snapshot `number`'s data file: its readable text, and the page
// itself when it is HTML, which the page shows in a sandboxed frame of its
// own document (so the page's policy keeps it from loading anything from
// elsewhere). What the item view lists of it.
nlohmann::json writeSnapshot(const fs::path& folder, const fs::path& data,
                             const ExportedSnapshot& snapshot, std::size_t number) {
  const SnapshotRecord& record = snapshot.record;
  const bool page = record.type == "text/html";
  nlohmann::json content = {{"text", snapshot.text}};
  if (page) {
    std::optional<std::string> html = readWholeFile(folder / record.file);
    content["html"] = html.value_or("");
  }
  writeText(
      data / ("snapshot-" + std::to_string(number) + ".js"),
      "stowletSite.part('snapshot'," + std::to_string(number) + "," + dumped(content) + ");\n");
  return {{"number", number},    {"taken", record.taken}, {"source", record.source},
          {"type", record.type}, {"bytes", record.bytes}, {"file", addressOf(record.file)},
          {"page", page}};
}

std::string asset(const char* name) {
  const std::optional<BoardAsset> found = boardAsset(name);
  if (!found) throw StowletError(std::string("The board's page has no ") + name + ".");
  return std::string(found->bytes);
}

std::string pageScript() {
  ModuleBundleSource source;
  source.read = [](std::string_view name) -> std::optional<std::string> {
    const std::optional<BoardAsset> found = boardAsset(name);
    if (!found) return std::nullopt;
    std::string text(found->bytes);
    // The board's own files are beside the page, not at the server's root.
    for (std::size_t at = 0; (at = text.find("'/assets/", at)) != std::string::npos;) {
      text.replace(at, 9, "'site/");
    }
    return text;
  };
  source.standIns = {{"api.js", "site-api.js"}};
  return bundleModules("site-app.js", source);
}

std::string indexPage(const std::string& title) {
  return "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
         std::string(kPolicy) + "\">\n<title>" + htmlText(title) +
         "</title>\n"
         "<link rel=\"icon\" href=\"site/icon.svg\" type=\"image/svg+xml\">\n"
         "<link rel=\"stylesheet\" href=\"site/style.css\">\n"
         "<link rel=\"stylesheet\" href=\"site/site.css\">\n"
         "<script defer src=\"site/data/meta.js\"></script>\n"
         "<script defer src=\"site/board.js\"></script>\n"
         "</head>\n<body>\n<noscript>This exported library needs JavaScript to show its items; "
         "stowlet.json beside this page holds every record.</noscript>\n</body>\n</html>\n";
}

}  // namespace

void StaticBoard::write(const ExportContents& contents, const std::string& title) {
  const std::vector<LibraryItem>& items = contents.items;
  const fs::path site = contents.folder / "site";
  const fs::path data = site / "data";
  fs::create_directories(data);

  const Orders orders = ordersOf(items);
  nlohmann::json flags = nlohmann::json::array();
  std::map<std::string, std::vector<std::uint32_t>> memberships;
  for (const LibraryCollection& collection : contents.collections) memberships[collection.id];
  // The word index is made on a thread of its own while the cards and item
  // views are written; it reads only the records, which nothing changes here.
  StaticSearchIndex search("search");
  std::exception_ptr indexFailure;
  std::thread indexer([&] {
    try {
      for (std::uint32_t number = 0; number < orders.newest.size(); ++number) {
        search.add(number, items[orders.newest[number]].searchText());
      }
    } catch (...) {
      indexFailure = std::current_exception();
    }
  });
  // Joined however this function ends.
  struct Joined {
    std::thread& thread;
    ~Joined() {
      if (thread.joinable()) thread.join();
    }
  } joined{indexer};
  // Snapshots' readable texts: a search lists the items they alone match
  // after those that match in their own fields, as the library's does.
  StaticSearchIndex extra("extra");
  std::map<std::string, std::vector<const ExportedSnapshot*>> snapshotsOf;
  for (const ExportedSnapshot& snapshot : contents.snapshots) {
    snapshotsOf[snapshot.record.itemID].push_back(&snapshot);
  }
  std::size_t snapshotNumber = 0;
  PictureCopies pictures(contents, orders.newest);
  std::int64_t favourites = 0, trashed = 0;

  nlohmann::json cards = nlohmann::json::array();
  nlohmann::json details = nlohmann::json::array();
  for (std::uint32_t number = 0; number < orders.newest.size(); ++number) {
    const LibraryItem& item = items[orders.newest[number]];
    flags.push_back(flagsOf(item));
    if (item.trashedAt) {
      ++trashed;
    } else {
      if (item.isFavourite) ++favourites;
      for (const std::string& id : item.collectionIDs) {
        if (const auto found = memberships.find(id); found != memberships.end()) {
          found->second.push_back(number);
        }
      }
    }

    const LocalAddresses addresses(item);
    cards.push_back(localCard(item, addresses));
    nlohmann::json detail = localDetail(item, contents.collections, addresses);
    detail["snapshots"] = nlohmann::json::array();
    if (const auto found = snapshotsOf.find(item.id); found != snapshotsOf.end()) {
      for (const ExportedSnapshot* snapshot : found->second) {
        detail["snapshots"].push_back(
            writeSnapshot(contents.folder, data, *snapshot, snapshotNumber++));
        extra.add(number, snapshot->text);
      }
    }
    details.push_back(std::move(detail));
    const bool last = number + 1 == orders.newest.size();
    if (cards.size() == kCardsPerPart || last) {
      const std::string part = std::to_string(number / kCardsPerPart);
      writeText(data / ("cards-" + part + ".js"),
                "stowletSite.part('cards'," + part + "," + dumped(cards) + ");\n");
      cards = nlohmann::json::array();
    }
    if (details.size() == kItemsPerPart || last) {
      const std::string part = std::to_string(number / kItemsPerPart);
      writeText(data / ("items-" + part + ".js"),
                "stowletSite.part('items'," + part + "," + dumped(details) + ");\n");
      details = nlohmann::json::array();
    }
  }

  indexer.join();
  if (indexFailure) std::rethrow_exception(indexFailure);
  const nlohmann::json searchParts = writeIndex(search, data, "search");
  const nlohmann::json extraParts = writeIndex(extra, data, "extra");

  nlohmann::json collections = nlohmann::json::array();
  for (const LibraryCollection& collection : contents.collections) {
    collections.push_back(collectionJSON(collection));
  }
  const nlohmann::json meta = {
      {"title", title},
      {"exportedAt", contents.exportedAt},
      {"count", items.size()},
      {"cardsPerPart", kCardsPerPart},
      {"itemsPerPart", kItemsPerPart},
      {"counts",
       {{"items", static_cast<std::int64_t>(items.size()) - trashed},
        {"favourites", favourites},
        {"trash", trashed}}},
      {"collections", std::move(collections)},
      {"flags", std::move(flags)},
      {"memberships", memberships},
      {"orders",
       {{"oldest", orders.oldest}, {"published", orders.published}, {"title", orders.title}}},
      {"searchParts", searchParts},
      {"extraParts", extraParts},
  };
  pictures.finish();
  writeText(data / "meta.js", "globalThis.stowletSiteMeta = " + dumped(meta) + ";\n");
  writeText(site / "board.js", pageScript());
  writeText(site / "style.css", asset("style.css"));
  writeText(site / "site.css", asset("site.css"));
  writeText(site / "icon.svg", asset("icon.svg"));
  writeText(contents.folder / "index.html", indexPage(title));
}

}  // namespace stowlet
