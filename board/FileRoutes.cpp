// The library's files: avatars, originals and thumbnails with byte ranges;
// uploads to import and exports.
#include <nlohmann/json.hpp>

#include <filesystem>

#include "board/BoardHandlers.h"
#include "board/BoardRefusal.h"
#include "board/FileResponse.h"
#include "board/RequestBody.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "items/LibraryItem.h"
#include "transfer/FileImport.h"
#include "transfer/LibraryExport.h"

namespace fs = std::filesystem;

namespace stowlet::handlers {
namespace {

// The original or thumbnail of the attachment the path names.
BoardResponse sendAttachment(const BoardCall& call, bool original) {
  // The first wildcard is the item's id and the second the attachment's, so an attachment is found
  // only through the item that holds it.
  const auto item = call.store.item(call.wildcards.at(0));
  if (!item) refuse(404, "No item has this id.");
  for (const Attachment& attachment : item->attachments) {
    if (attachment.id != call.wildcards.at(1)) continue;
    // Either path can be absent, and an attachment without the wanted one gets its own 404 rather
    // than the other file.
    const auto& stored = original ? attachment.path : attachment.thumbnailPath;
    if (!stored) refuse(404, "This attachment has no stored file.");
    return fileResponse(call.store.paths(), *stored, attachment.filename, call.request);
  }
  refuse(404, "This item has no such attachment.");
}

}  // namespace

// A missing item and an item without an avatar give the same 404. The fixed name "avatar" matters
// only when the file's type makes fileResponse send it as a download.
BoardResponse sendAvatar(const BoardCall& call) {
  const auto item = call.store.item(call.wildcards.at(0));
  if (!item || !item->avatarPath) refuse(404, "This item has no avatar.");
  return fileResponse(call.store.paths(), *item->avatarPath, "avatar", call.request);
}

BoardResponse sendOriginal(const BoardCall& call) {
  return sendAttachment(call, true);
}

BoardResponse sendThumbnail(const BoardCall& call) {
  return sendAttachment(call, false);
}

BoardResponse importUpload(const BoardCall& call) {
  if (!call.request.upload) refuse(405, "Use POST with the file as the body.");
  std::optional<std::string> collection = call.request.parameter("collection");
  // An empty parameter means no collection, the same as leaving it out.
  if (collection && collection->empty()) collection.reset();
  const bool added = FileImport(call.store).importFile(*call.request.upload, collection);
  // 201 says the import added something; 200 says the upload was accepted but importFile reported
  // nothing added.
  return BoardResponse::json({{"added", added}}, added ? 201 : 200);
}

BoardResponse exportLibrary(const BoardCall& call) {
  const fs::path folder = requiredText(bodyObject(call.request), "folder");
  // The server's working folder means nothing to the person typing.
  if (!folder.is_absolute()) refuse(400, "Name the export folder by its full path.");
  // Runs within the request, so the answer naming the folder is made only after exportTo has
  // returned.
  LibraryExport(call.store).exportTo(folder);
  return BoardResponse::json({{"folder", folder.string()}});
}

}  // namespace stowlet::handlers
