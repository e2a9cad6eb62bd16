#include "board/StaticBoard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <numeric>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "board/BoardAssets.h"
#include "board/BoardItemJSON.h"
#include "board/ModuleBundle.h"
#include "board/ParallelWork.h"
#include "board/ServedFileType.h"
#include "board/StaticSearchIndex.h"
#include "files/LibraryPaths.h"
#include "files/PosixFile.h"
#include "library/ItemKind.h"
#include "library/ListingVocabulary.h"
#include "library/PublishedOrder.h"
#include "support/Cancellation.h"
#include "support/FileDescriptor.h"
#include "support/HTMLText.h"
#include "support/StowletError.h"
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

// A snapshot in the board's numbering: the number of its item, and its place
// in ExportContents::snapshots.
struct NumberedSnapshot {
  std::uint32_t item;
  std::size_t snapshot;
};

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

  PictureCopies(const ExportContents& contents, const std::vector<std::size_t>& order,
                const std::stop_token& stop)
      : paths_(contents.paths),
        copies_(copiesOf(contents, order)),
        work_(
            copies_.size(), kThreads, [this](std::size_t at) { copy(copies_[at]); }, stop) {}

  // Waits for every copy; throws the first failure.
  void finish() { work_.finish(); }

 private:
  struct Copy {
    const std::string* source;  // the library's path of the thumbnail
    fs::path target;
  };

  static std::vector<Copy> copiesOf(const ExportContents& contents,
                                    const std::vector<std::size_t>& order) {
    std::vector<Copy> copies;
    std::set<fs::path> folders;
    for (const std::size_t position : order) {
      const LibraryItem& item = contents.items[position];
      const Attachment* picture = pictured(item);
      if (!picture) continue;
      fs::path target = contents.folder / pictureCopy(item, *picture);
      if (folders.insert(target.parent_path()).second) fs::create_directories(target.parent_path());
      copies.push_back({&*picture->thumbnailPath, std::move(target)});
    }
    return copies;
  }

  // Resolved here rather than up front: checking that a path stays in the
  // library reads every folder on the way, for as many pictures as items.
  void copy(const Copy& copy) const {
    try {
      const fs::path source = paths_.resolve(*copy.source);
      if (linked(source, copy.target)) return;
      copyRegularFile(source, copy.target, SourceLinks::follow, CopyAccess::user);
    } catch (const fs::filesystem_error& error) {
      if (error.code() != std::errc::no_such_file_or_directory) throw;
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

  const LibraryPaths& paths_;
  std::vector<Copy> copies_;
  ParallelWork work_;  // last: its threads read the rest
};

// Threads writing the data files: each is a few system calls that wait on
// the disk, and there are thousands.
constexpr unsigned kWriters = 4;

bool isPage(const SnapshotRecord& record) {
  return record.type == "text/html";
}

void writeText(const fs::path& file, std::string_view text) {
  // Parts of an export, made again by exporting again: no flush each.
  writeFileAtomically(file, text, AtomicWrite{.permissions = std::nullopt, .durable = false});
}

// Writes the index's parts, a few at a time; the first word of each, for the
// page to find the parts a word lies in.
nlohmann::json writeIndex(const StaticSearchIndex& index, const fs::path& data,
                          const std::string& kind, const std::stop_token& stop) {
  const std::vector<StaticSearchIndex::Part> parts = index.parts(StaticBoard::kSearchPartBytes);
  ParallelWork(
      parts.size(), kWriters,
      [&](std::size_t at) {
        writeText(data / (kind + "-" + std::to_string(at) + ".js"), parts[at].script);
      },
      stop)
      .finish();
  nlohmann::json firstWords = nlohmann::json::array();
  for (const StaticSearchIndex::Part& part : parts) firstWords.push_back(part.firstWord);
  return firstWords;
}

// What the item view lists of snapshot `number`. Its data file holds its
// readable text, and the page itself when it is HTML, which the page shows
// in a sandboxed frame of its own document (so the page's policy keeps it
// from loading anything from elsewhere).
nlohmann::json snapshotEntry(const SnapshotRecord& record, std::size_t number) {
  return {{"number", number},      {"taken", record.taken}, {"source", record.source},
          {"type", record.type},   {"bytes", record.bytes}, {"file", addressOf(record.file)},
          {"page", isPage(record)}};
}

// Writes snapshot `number`'s data file from its copy in the export.
void writeSnapshot(const fs::path& folder, const fs::path& data, const ExportedSnapshot& snapshot,
                   std::size_t number) {
  nlohmann::json content = {{"text", snapshot.text}};
  if (isPage(snapshot.record)) {
    std::optional<std::string> html = readWholeFile(folder / snapshot.record.file);
    content["html"] = html.value_or("");
  }
  writeText(
      data / ("snapshot-" + std::to_string(number) + ".js"),
      "stowletSite.part('snapshot'," + std::to_string(number) + "," + dumped(content) + ");\n");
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

// The cards and item views of items [first, end) (numbers), written as their
// parts; `first` begins a part of each kind.
class PartWriter {
 public:
  PartWriter(const ExportContents& contents, const Orders& orders,
             const std::vector<NumberedSnapshot>& snapshots)
      : contents_(contents),
        orders_(orders),
        snapshots_(snapshots),
        data_(contents.folder / "site" / "data") {}

  void write(std::uint32_t first, std::uint32_t end) const {
    nlohmann::json cards = nlohmann::json::array();
    nlohmann::json details = nlohmann::json::array();
    auto snapshot = std::lower_bound(
        snapshots_.begin(), snapshots_.end(), first,
        [](const NumberedSnapshot& each, std::uint32_t number) { return each.item < number; });
    for (std::uint32_t number = first; number < end; ++number) {
      const LibraryItem& item = contents_.items[orders_.newest[number]];
      const LocalAddresses addresses(item);
      cards.push_back(localCard(item, addresses));
      nlohmann::json detail = localDetail(item, contents_.collections, addresses);
      nlohmann::json& listed = detail["snapshots"] = nlohmann::json::array();
      for (; snapshot != snapshots_.end() && snapshot->item == number; ++snapshot) {
        listed.push_back(snapshotEntry(contents_.snapshots[snapshot->snapshot].record,
                                       static_cast<std::size_t>(snapshot - snapshots_.begin())));
      }
      details.push_back(std::move(detail));
      const bool last = number + 1 == end;
      if (cards.size() == StaticBoard::kCardsPerPart || last) {
        writePart("cards", number / StaticBoard::kCardsPerPart, cards);
        cards = nlohmann::json::array();
      }
      if (details.size() == StaticBoard::kItemsPerPart || last) {
        writePart("items", number / StaticBoard::kItemsPerPart, details);
        details = nlohmann::json::array();
      }
    }
  }

 private:
  void writePart(const char* kind, std::size_t index, const nlohmann::json& part) const {
    const std::string number = std::to_string(index);
    writeText(
        data_ / (std::string(kind) + "-" + number + ".js"),
        "stowletSite.part('" + std::string(kind) + "'," + number + "," + dumped(part) + ");\n");
  }

  const ExportContents& contents_;
  const Orders& orders_;
  const std::vector<NumberedSnapshot>& snapshots_;
  fs::path data_;
};

}  // namespace

struct StaticBoard::Prepared {
  std::string meta;  // site/data/meta.js
  std::vector<NumberedSnapshot> snapshots;
};

StaticBoard::StaticBoard(std::string title) : title_(std::move(title)) {}

StaticBoard::~StaticBoard() = default;

void StaticBoard::prepare(const ExportContents& contents, const std::stop_token& stop) {
  const std::vector<LibraryItem>& items = contents.items;
  const fs::path site = contents.folder / "site";
  const fs::path data = site / "data";
  fs::create_directories(data);
  auto prepared = std::make_unique<Prepared>();

  const Orders orders = ordersOf(items);
  const auto count = static_cast<std::uint32_t>(orders.newest.size());
  // Snapshots are numbered in their items' order, an item's own in the
  // export's order.
  std::unordered_map<std::string_view, std::vector<std::size_t>> snapshotsOf;
  for (std::size_t at = 0; at < contents.snapshots.size(); ++at) {
    snapshotsOf[contents.snapshots[at].record.itemID].push_back(at);
  }
  nlohmann::json flags = nlohmann::json::array();
  std::map<std::string, std::vector<std::uint32_t>> memberships;
  for (const LibraryCollection& collection : contents.collections) memberships[collection.id];
  std::int64_t favourites = 0, trashed = 0;
  for (std::uint32_t number = 0; number < count; ++number) {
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
    if (const auto found = snapshotsOf.find(item.id); found != snapshotsOf.end()) {
      for (const std::size_t at : found->second) prepared->snapshots.push_back({number, at});
    }
  }

  PictureCopies pictures(contents, orders.newest, stop);
  // The word index is made on a thread of its own while the cards and item
  // views are written; it reads only the records, which nothing changes here.
  StaticSearchIndex search("search");
  // Snapshots' readable texts: a search lists the items they alone match
  // after those that match in their own fields, as the library's does.
  StaticSearchIndex extra("extra");
  ParallelWork indexing(
      1, 1,
      [&](std::size_t) {
        for (std::uint32_t number = 0; number < count; ++number) {
          if (number % 4096 == 0) throwIfCancelled(stop);
          search.add(number, items[orders.newest[number]].searchText());
        }
        for (const NumberedSnapshot& snapshot : prepared->snapshots) {
          extra.add(snapshot.item, contents.snapshots[snapshot.snapshot].text);
        }
      },
      stop);
  // In runs of whole parts of both kinds, a few runs at a time.
  constexpr std::size_t kRun = std::lcm(kCardsPerPart, kItemsPerPart);
  const PartWriter writer(contents, orders, prepared->snapshots);
  ParallelWork((count + kRun - 1) / kRun, kWriters,
               [&](std::size_t run) {
                 const auto first = static_cast<std::uint32_t>(run * kRun);
                 writer.write(
                     first, static_cast<std::uint32_t>(std::min<std::size_t>(count, first + kRun)));
               },
               stop)
      .finish();
  indexing.finish();
  const nlohmann::json searchParts = writeIndex(search, data, "search", stop);
  const nlohmann::json extraParts = writeIndex(extra, data, "extra", stop);

  nlohmann::json collections = nlohmann::json::array();
  for (const LibraryCollection& collection : contents.collections) {
    collections.push_back(collectionJSON(collection));
  }
  const nlohmann::json meta = {
      {"title", title_},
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
  prepared->meta = "globalThis.stowletSiteMeta = " + dumped(meta) + ";\n";
  pictures.finish();
  writeText(site / "board.js", pageScript());
  writeText(site / "style.css", asset("style.css"));
  writeText(site / "site.css", asset("site.css"));
  writeText(site / "icon.svg", asset("icon.svg"));
  prepared_ = std::move(prepared);
}

void StaticBoard::finish(const ExportContents& contents) {
  if (!prepared_) throw StowletError("The static board was finished before it was prepared.");
  const fs::path data = contents.folder / "site" / "data";
  for (std::size_t number = 0; number < prepared_->snapshots.size(); ++number) {
    writeSnapshot(contents.folder, data, contents.snapshots[prepared_->snapshots[number].snapshot],
                  number);
  }
  writeText(data / "meta.js", prepared_->meta);
  // Last: the page that opens the board is there only once all it reads is.
  // The export flushes the whole folder, these thousands of files with the
  // originals, in one call before its manifest says that it is whole.
  writeText(contents.folder / "index.html", indexPage(title_));
}

void StaticBoard::write(const ExportContents& contents, const std::string& title) {
  StaticBoard board(title);
  board.prepare(contents);
  board.finish(contents);
}

}  // namespace stowlet
