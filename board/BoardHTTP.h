// The board's own view of one HTTP exchange, so that the gate and the routes
// need no HTTP library: a request with lower-case header names and decoded
// query parameters, and a response with either a body or a slice of a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/FileDescriptor.h"

namespace stowlet {

struct BoardRequest {
  std::string method;                          // "GET", "POST", ...
  std::string path;                            // without the query
  std::map<std::string, std::string> query;    // the first value of each parameter
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // Where the body of an upload was streamed to, instead of `body`.
  std::optional<std::filesystem::path> upload;

  // The header's value, or "" when it is absent.
  std::string header(const std::string& lowerCaseName) const;
  std::optional<std::string> parameter(const std::string& name) const;
};

struct BoardResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // An open stored file sent in chunks from `offset` for `length` bytes,
  // instead of `body`.
  struct FileSlice {
    std::shared_ptr<FileDescriptor> descriptor;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  std::optional<FileSlice> file;

  void setHeader(const std::string& name, const std::string& value);
  std::optional<std::string> headerValue(const std::string& name) const;

  static BoardResponse json(const nlohmann::json& value, int status = 200);
  // {"error": sentence}
  static BoardResponse error(int status, const std::string& sentence);
};

}  // namespace stowlet
