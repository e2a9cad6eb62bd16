#include "board/BoardAPI.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <system_error>
#include <vector>

#include "board/BoardAssets.h"
#include "board/BoardItemJSON.h"
#include "board/BoardLibrary.h"
#include "board/ByteRange.h"
#include "board/ServedFileType.h"
#include "files/LibraryPaths.h"
#include "support/StowletError.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace stowlet {
namespace {

// A request the routes refuse, with its status and sentence.
struct Refusal {
  int status;
  std::string sentence;
};

[[noreturn]] void refuse(int status, std::string sentence) {
  throw Refusal{status, std::move(sentence)};
}

constexpr std::size_t kMaximumIDs = 10000;

std::vector<std::string> segmentsOf(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

json bodyObject(const BoardRequest& request) {
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    refuse(400, "The request body is not a JSON object.");
  return body;
}

std::optional<std::string> optionalText(const json& body, const char* key) {
  const auto found = body.find(key);
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) refuse(400, std::string("The value of \"") + key + "\" must be text.");
  return found->get<std::string>();
}

std::string requiredText(const json& body, const char* key) {
  auto value = optionalText(body, key);
  if (!value) refuse(400, std::string("The value of \"") + key + "\" is missing.");
  return std::move(*value);
}

std::optional<std::vector<std::string>> optionalTexts(const json& body, const char* key) {
  const auto found = body.find(key);
  if (found == body.end() || found->is_null()) return std::nullopt;
  const auto wrong = [key] {
    refuse(400, std::string("The value of \"") + key + "\" must be a list of texts.");
  };
  if (!found->is_array() || found->size() > kMaximumIDs) wrong();
  std::vector<std::string> texts;
  for (const json& element : *found) {
    if (!element.is_string()) wrong();
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

BoardIDs idsOf(const json& body) {
  const auto list = optionalTexts(body, "ids");
  if (!list || list->empty()) refuse(400, "Choose at least one item.");
  return BoardIDs(list->begin(), list->end());
}

const char* assetType(std::string_view name) {
  const auto endsWith = [name](std::string_view suffix) {
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
  };
  if (endsWith(".js")) return "text/javascript; charset=utf-8";
  if (endsWith(".css")) return "text/css; charset=utf-8";
  if (endsWith(".svg")) return "image/svg+xml";
  if (endsWith(".html")) return "text/html; charset=utf-8";
  return "application/octet-stream";
}

// The file name of a download, as plain ASCII and as UTF-8 (RFC 6266).
std::string dispositionFor(const std::string& filename) {
  std::string plain, encoded;
  static constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char c : filename) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    plain += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    if (safe) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  if (plain.empty()) plain = encoded = "download";
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

// A stored file as the browser should get it: resolved through the library's
// path rules, opened once (what is sent is what was checked), a single byte
// range when asked, and anything that could run as a page sent as a
// sandboxed download.
BoardResponse fileResponse(const LibraryPaths& paths, const std::string& relative,
                           const std::string& downloadName, const BoardRequest& request) {
  fs::path location;
  try {
    location = paths.resolve(relative);
  } catch (const StowletError& error) {
    refuse(403, error.what());
  }
  auto descriptor =
      std::make_shared<FileDescriptor>(::open(location.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  if (descriptor->get() < 0 || ::fstat(descriptor->get(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    refuse(404, "This file is missing from the library.");
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(status.st_mtim.tv_sec) * 1000000000ull +
                    static_cast<unsigned long long>(status.st_mtim.tv_nsec));

  BoardResponse response;
  const ServedFileType type = ServedFileType::of(location);
  response.contentType = type.contentType;
  response.setHeader("Accept-Ranges", "bytes");
  response.setHeader("ETag", tag);
  response.setHeader("Cache-Control", "private, no-cache");
  if (type.active) {
    response.setHeader("Content-Disposition", dispositionFor(downloadName));
    response.setHeader("Content-Security-Policy", "sandbox");
  } else {
    // The item view shows PDFs in a frame of the board's own page.
    response.setHeader("Content-Security-Policy", "frame-ancestors 'self'");
  }
  if (request.header("if-none-match") == tag) {
    response.status = 304;
    return response;
  }
  const std::string rangeHeader = request.header("range");
  const RangeRequest range =
      rangeHeader.empty() ? RangeRequest{} : interpretRange(rangeHeader, size);
  switch (range.kind) {
    case RangeRequest::Kind::unsatisfiable:
      response.status = 416;
      response.contentType = "text/plain; charset=utf-8";
      response.setHeader("Content-Range", "bytes */" + std::to_string(size));
      return response;
    case RangeRequest::Kind::partial:
      response.status = 206;
      response.setHeader("Content-Range", "bytes " + std::to_string(range.range.offset) + "-" +
                                              std::to_string(range.range.last()) + "/" +
                                              std::to_string(size));
      response.file = BoardResponse::FileSlice{descriptor, range.range.offset, range.range.length};
      return response;
    case RangeRequest::Kind::whole:
      response.file = BoardResponse::FileSlice{descriptor, 0, size};
      return response;
  }
  return response;
}

// The last part of an uploaded file's name, without anything that could
// make it a path, a hidden file or a control sequence; "upload" when
// nothing remains.
std::string uploadName(const std::string& given) {
  std::string name = given;
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  std::string clean;
  for (unsigned char c : name) {
    if (c >= 0x20 && c != 0x7f) clean += static_cast<char>(c);
  }
  while (!clean.empty() && (clean.front() == '.' || clean.front() == ' ')) clean.erase(0, 1);
  // Keep the extension when the name is long: it decides the file's kind.
  if (clean.size() > 200) {
    const std::size_t dot = clean.rfind('.');
    const std::string extension =
        dot != std::string::npos && clean.size() - dot <= 16 ? clean.substr(dot) : "";
    clean = clean.substr(0, 200 - extension.size());
    // Do not end inside a UTF-8 sequence.
    while (!clean.empty() && (static_cast<unsigned char>(clean.back()) & 0xC0) == 0x80) {
      clean.pop_back();
    }
    if (!clean.empty() && static_cast<unsigned char>(clean.back()) >= 0xC0) clean.pop_back();
    clean += extension;
  }
  return clean.empty() ? "upload" : clean;
}

std::optional<LibraryFilter> filterFromParameter(const std::string& text) {
  if (text == "board") return LibraryFilter::board;
  if (text == "all") return LibraryFilter::all;
  if (text == "favourites") return LibraryFilter::favourites;
  if (text == "unsorted") return LibraryFilter::unsorted;
  if (text == "trash") return LibraryFilter::trash;
  return std::nullopt;
}

BoardQuery queryOf(const BoardRequest& request) {
  BoardQuery query;
  if (const auto filter = request.parameter("filter")) {
    const auto value = filterFromParameter(*filter);
    if (!value) refuse(400, "Unknown filter: " + *filter + ".");
    query.filter = *value;
  }
  if (const auto collection = request.parameter("collection"); collection && !collection->empty()) {
    query.collectionID = *collection;
  }
  query.search = request.parameter("q").value_or("");
  if (const auto sort = request.parameter("sort")) {
    const auto value = boardSortFromString(*sort);
    if (!value) refuse(400, "Unknown sort order: " + *sort + ".");
    query.sort = *value;
  }
  if (const auto kind = request.parameter("kind"); kind && !kind->empty()) {
    const auto value = boardKindFromString(*kind);
    if (!value) refuse(400, "Unknown kind of item: " + *kind + ".");
    query.kind = *value;
  }
  if (const auto cursor = request.parameter("cursor"); cursor && !cursor->empty()) {
    query.cursor = *cursor;
  }
  if (const auto limit = request.parameter("limit")) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(limit->data(), limit->data() + limit->size(), value);
    if (error != std::errc() || end != limit->data() + limit->size() || value < 1 ||
        value > BoardQuery::kMaximumLimit) {
      refuse(400, "Ask for between 1 and " + std::to_string(BoardQuery::kMaximumLimit) +
                      " items at a time.");
    }
    query.limit = value;
  }
  return query;
}

json inboxJSON(const BoardInbox& inbox) {
  json failures = json::array();
  for (const InboxFailure& failure : inbox.failures) {
    json entry = {{"requestID", failure.requestID},
                  {"url", failure.url},
                  {"error", failure.error},
                  {"attempts", failure.attempts},
                  {"updated", failure.updated}};
    if (failure.nextAttempt) entry["nextAttempt"] = *failure.nextAttempt;
    failures.push_back(std::move(entry));
  }
  return {{"waiting", inbox.waiting}, {"processing", inbox.processing},
          {"failed", inbox.failed},   {"done", inbox.done},
          {"failures", failures},     {"processingURLs", inbox.processingURLs}};
}

json cardsOf(const std::vector<LibraryItem>& items) {
  json cards = json::array();
  for (const LibraryItem& item : items) cards.push_back(cardJSON(item));
  return cards;
}

}  // namespace

BoardAPI::BoardAPI(BoardLibrary& library, std::string requestToken)
    : library_(library), requestToken_(std::move(requestToken)) {}

std::optional<UploadTarget> BoardAPI::uploadTarget(const BoardRequest& request) {
  if (request.method != "POST" || request.path != "/api/import") return std::nullopt;
  UploadTarget target;
  target.folder = library_.paths().resolve("staging/upload-" + makeUUID());
  createPrivateFolder(target.folder);
  fs::permissions(target.folder, fs::perms::owner_all, fs::perm_options::replace);
  target.file = target.folder / uploadName(request.parameter("name").value_or(""));
  return target;
}

BoardResponse BoardAPI::handle(const BoardRequest& request) {
  const std::vector<std::string> parts = segmentsOf(request.path);
  const std::string& method = request.method;
  const bool reading = method == "GET" || method == "HEAD";
  const auto is = [&](std::initializer_list<const char*> pattern) {
    if (parts.size() != pattern.size()) return false;
    std::size_t i = 0;
    for (const char* expected : pattern) {
      if (expected[0] != '*' && parts[i] != expected) return false;
      ++i;
    }
    return true;
  };
  // Routes that only change things refuse to be read: a link or an image
  // tag must never change the library.
  const auto changeOnly = [&] {
    if (!reading) return;
    refuse(403, "Changes need POST, PUT or DELETE.");
  };
  const auto readOnly = [&] {
    if (!reading) refuse(405, "This address can only be read.");
  };

  try {
    if (parts.empty()) {
      readOnly();
      const auto page = boardAsset("index.html");
      if (!page) refuse(500, "The board's page is missing from this build.");
      std::string html(page->bytes);
      const std::string placeholder = "{{REQUEST_TOKEN}}";
      if (const std::size_t at = html.find(placeholder); at != std::string::npos) {
        html.replace(at, placeholder.size(), requestToken_);
      }
      BoardResponse response;
      response.contentType = "text/html; charset=utf-8";
      response.body = std::move(html);
      return response;
    }
    if (is({"assets", "*"})) {
      readOnly();
      const auto asset = boardAsset(parts[1]);
      if (!asset || parts[1] == "index.html") refuse(404, "There is no such page.");
      BoardResponse response;
      response.contentType = assetType(asset->name);
      response.body = std::string(asset->bytes);
      response.setHeader("Cache-Control", "no-cache");
      return response;
    }
    if (parts.front() != "api") refuse(404, "There is no such page.");

    if (is({"api", "changes"})) {
      readOnly();
      return BoardResponse::json({{"stamp", library_.changeStamp()}});
    }
    if (is({"api", "counts"})) {
      readOnly();
      const BoardCounts counts = library_.counts();
      return BoardResponse::json(
          {{"items", counts.items}, {"favourites", counts.favourites}, {"trash", counts.trash}});
    }
    if (is({"api", "usage"})) {
      readOnly();
      const StorageUsage usage = library_.usage();
      json result = {{"photos", usage.photos},
                     {"videos", usage.videos},
                     {"files", usage.files},
                     {"library", usage.library},
                     {"photoCount", usage.photoCount},
                     {"videoCount", usage.videoCount},
                     {"fileCount", usage.fileCount},
                     {"total", usage.total()},
                     {"root", library_.paths().root().string()}};
      if (const auto capacity = library_.diskCapacity()) result["capacity"] = *capacity;
      return BoardResponse::json(result);
    }
    if (is({"api", "inbox"})) {
      readOnly();
      return BoardResponse::json(inboxJSON(library_.inbox()));
    }
    if (is({"api", "inbox", "retry"})) {
      changeOnly();
      if (method != "POST") refuse(405, "Use POST to retry.");
      library_.retryFailed();
      return BoardResponse::json(inboxJSON(library_.inbox()));
    }

    if (is({"api", "collections"})) {
      if (reading) {
        json list = json::array();
        for (const LibraryCollection& collection : library_.collections()) {
          list.push_back(collectionJSON(collection));
        }
        return BoardResponse::json(list);
      }
      if (method != "POST") refuse(405, "Use POST to create a collection.");
      const json body = bodyObject(request);
      return BoardResponse::json(
          collectionJSON(library_.createCollection(requiredText(body, "name"))), 201);
    }
    if (is({"api", "collections", "*"})) {
      changeOnly();
      const std::string& id = parts[2];
      if (method == "PUT") {
        library_.renameCollection(id, requiredText(bodyObject(request), "name"));
      } else if (method == "DELETE") {
        library_.deleteCollection(id);
      } else {
        refuse(405, "Use PUT to rename a collection and DELETE to remove it.");
      }
      return BoardResponse::json({{"ok", true}});
    }

    if (is({"api", "items"})) {
      readOnly();
      const BoardPage page = library_.page(queryOf(request));
      json cards = json::array();
      for (const SharedItem& item : page.items) cards.push_back(cardJSON(*item));
      return BoardResponse::json(
          {{"items", std::move(cards)},
           {"next", page.nextCursor ? json(*page.nextCursor) : json(nullptr)}});
    }
    if (is({"api", "items", "actions"})) {
      changeOnly();
      if (method != "POST") refuse(405, "Use POST for actions on items.");
      const json body = bodyObject(request);
      const std::string action = requiredText(body, "action");
      const BoardIDs ids = idsOf(body);
      if (action == "favourite" || action == "unfavourite") {
        library_.setFavourite(ids, action == "favourite");
      } else if (action == "trash" || action == "restore") {
        library_.setTrashed(ids, action == "trash");
      } else if (action == "hide" || action == "show") {
        library_.setBoardVisible(ids, action == "show");
      } else if (action == "tag") {
        const auto tags = optionalTexts(body, "tags");
        if (!tags || tags->empty()) refuse(400, "Name at least one tag.");
        library_.addTags(ids, *tags);
      } else if (action == "add" || action == "remove") {
        library_.assign(ids, requiredText(body, "collection"), action == "add");
      } else if (action == "move") {
        library_.move(ids, requiredText(body, "collection"), optionalText(body, "from"));
      } else if (action == "delete") {
        return BoardResponse::json({{"deleted", library_.permanentlyDelete(ids)}});
      } else {
        refuse(400, "Unknown action: " + action + ".");
      }
      return BoardResponse::json({{"items", cardsOf(library_.items(ids))}});
    }
    if (parts.size() >= 3 && parts[1] == "items") {
      const std::string& id = parts[2];
      if (parts.size() == 3) {
        if (reading) {
          const auto item = library_.item(id);
          if (!item) refuse(404, "No item has this id.");
          return BoardResponse::json(detailJSON(*item, library_.collections()));
        }
        if (method == "PUT") {
          const json body = bodyObject(request);
          if (!library_.updateMetadata(id, optionalText(body, "title"), optionalTexts(body, "tags"),
                                       optionalText(body, "notes"))) {
            refuse(404, "No item has this id.");
          }
          return BoardResponse::json(detailJSON(*library_.item(id), library_.collections()));
        }
        if (method == "DELETE") {
          const auto item = library_.item(id);
          if (!item) refuse(404, "No item has this id.");
          if (!item->trashedAt) refuse(409, "Only items in the trash can be deleted for good.");
          return BoardResponse::json({{"deleted", library_.permanentlyDelete({id})}});
        }
        refuse(405, "Use GET, PUT or DELETE on an item.");
      }
      if (is({"api", "items", "*", "retry-media"})) {
        changeOnly();
        if (method != "POST") refuse(405, "Use POST to fetch media again.");
        if (!library_.item(id)) refuse(404, "No item has this id.");
        library_.retryMedia(id);
        return BoardResponse::json({{"queued", true}});
      }
      if (is({"api", "items", "*", "avatar"})) {
        readOnly();
        const auto item = library_.item(id);
        if (!item || !item->avatarPath) refuse(404, "This item has no avatar.");
        return fileResponse(library_.paths(), *item->avatarPath, "avatar", request);
      }
      if (is({"api", "items", "*", "attachments", "*", "*"}) &&
          (parts[5] == "original" || parts[5] == "thumbnail")) {
        readOnly();
        const auto item = library_.item(id);
        if (!item) refuse(404, "No item has this id.");
        for (const Attachment& attachment : item->attachments) {
          if (attachment.id != parts[4]) continue;
          const auto& stored = parts[5] == "original" ? attachment.path : attachment.thumbnailPath;
          if (!stored) refuse(404, "This attachment has no stored file.");
          return fileResponse(library_.paths(), *stored, attachment.filename, request);
        }
        refuse(404, "This item has no such attachment.");
      }
    }
    if (is({"api", "import"})) {
      changeOnly();
      if (method != "POST" || !request.upload) refuse(405, "Use POST with the file as the body.");
      std::optional<std::string> collection = request.parameter("collection");
      if (collection && collection->empty()) collection.reset();
      const bool added = library_.importFile(*request.upload, collection);
      return BoardResponse::json({{"added", added}}, added ? 201 : 200);
    }
    if (is({"api", "export"})) {
      changeOnly();
      if (method != "POST") refuse(405, "Use POST to export.");
      const fs::path folder = requiredText(bodyObject(request), "folder");
      // The server's working folder means nothing to the person typing.
      if (!folder.is_absolute()) refuse(400, "Name the export folder by its full path.");
      library_.exportTo(folder);
      return BoardResponse::json({{"folder", folder.string()}});
    }
    refuse(404, "There is no such page.");
  } catch (const Refusal& refusal) {
    return BoardResponse::error(refusal.status, refusal.sentence);
  } catch (const StowletError& error) {
    return BoardResponse::error(400, error.what());
  } catch (const fs::filesystem_error& error) {
    std::string reason = error.code().message();
    if (!reason.empty()) reason.front() = static_cast<char>(std::toupper(reason.front()));
    return BoardResponse::error(
        500, reason + (error.path1().empty() ? "." : ": " + error.path1().string() + "."));
  } catch (const std::exception& error) {
    return BoardResponse::error(500, std::string("The board could not do this: ") + error.what());
  }
}

}  // namespace stowlet
