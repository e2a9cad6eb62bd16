#include "board/BoardAPI.h"

#include <filesystem>

#include "board/BoardRefusal.h"
#include "board/BoardRoute.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "support/ErrorSentence.h"
#include "support/StowletError.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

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

}  // namespace

BoardAPI::BoardAPI(LibraryStore& store, std::string requestToken)
    : store_(store), requestToken_(std::move(requestToken)) {}

std::optional<UploadTarget> BoardAPI::uploadTarget(const BoardRequest& request) {
  if (request.method != "POST" || request.path != "/api/import") return std::nullopt;
  UploadTarget target;
  target.folder = store_.paths().resolve("staging/upload-" + makeUUID());
  createPrivateFolder(target.folder);
  fs::permissions(target.folder, fs::perms::owner_all, fs::perm_options::replace);
  target.file = target.folder / uploadName(request.parameter("name").value_or(""));
  return target;
}

BoardResponse BoardAPI::handle(const BoardRequest& request) {
  try {
    return routeRequest(store_, requestToken_, answers_, request);
  } catch (const BoardRefusal& refusal) {
    return BoardResponse::error(refusal.status(), refusal.what());
  } catch (const StowletError& error) {
    return BoardResponse::error(400, error.what());
  } catch (const std::exception& error) {
    // The library's own sentence for a platform failure, as the command
    // line and the host would word it.
    return BoardResponse::error(500, errorSentence(error));
  }
}

}  // namespace stowlet
