/*
 * Turns a stored path into the answer for its file. The path is resolved and opened first, with
 * 403 for a path the library's rules reject and 404 for what cannot be opened as a regular file.
 * The open file's size and modification time then make its tag, and the request's own tag and
 * range choose between 304, 416, a part and the whole. The body is handed on as a slice of the
 * open descriptor, not read here.
 */
#include "board/FileResponse.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "board/BoardRefusal.h"
#include "board/ByteRange.h"
#include "board/ServedFileType.h"
#include "files/LibraryPaths.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

// The file name of a download, as plain ASCII and as UTF-8 (RFC 6266).
std::string dispositionFor(const std::string& filename) {
  std::string plain, encoded;
  static constexpr char hex[] = "0123456789ABCDEF";
  // Unsigned, so that a byte above 0x7f gives a valid index into hex. The two bytes C3 A9 of an
  // accented e become "__" in the plain name and "%C3%A9" in the encoded one.
  for (unsigned char c : filename) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    // A quote or backslash would upset the quoted string, and a line break the header itself, so
    // each becomes an underscore.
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

}  // namespace

BoardResponse fileResponse(const LibraryPaths& paths, const std::string& relative,
                           const std::string& downloadName, const BoardRequest& request) {
  fs::path location;
  try {
    location = paths.resolve(relative);
  } catch (const StowletError& error) {
    refuse(403, error.what());
  }
  // Shared, because the response's slice must keep the file open after this function returns.
  auto descriptor =
      std::make_shared<FileDescriptor>(::open(location.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  // A directory can be opened for reading too, so the mode check is what turns it away.
  if (descriptor->get() < 0 || ::fstat(descriptor->get(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    refuse(404, "This file is missing from the library.");
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  char tag[64];
  // Size and modification time in nanoseconds, both in hex, so a rewrite of the same length still
  // changes the tag.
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
  // Comes before the range, so a matching tag gives 304 even when a range was asked for.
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
      // Both ends are inclusive: the first 500 bytes of 1000 read "bytes 0-499/1000".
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

}  // namespace stowlet
