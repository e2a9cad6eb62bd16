/*
 * Looks up request headers and query parameters and builds responses, with error answers made
 * through the same JSON path as other answers. Request names are matched exactly, so header names
 * must be passed in lower case; response header names keep their spelling and are compared without
 * regard to case.
 */
#include "board/BoardHTTP.h"

#include <nlohmann/json.hpp>

#include <strings.h>

namespace stowlet {

std::string BoardRequest::header(const std::string& lowerCaseName) const {
  const auto found = headers.find(lowerCaseName);
  return found == headers.end() ? std::string() : found->second;
}

std::optional<std::string> BoardRequest::parameter(const std::string& name) const {
  const auto found = query.find(name);
  if (found == query.end()) return std::nullopt;
  return found->second;
}

// Replaces an existing value in place, so setting "Set-Cookie" twice keeps just the second one.
void BoardResponse::setHeader(const std::string& name, const std::string& value) {
  for (auto& [key, existing] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) {
      existing = value;
      return;
    }
  }
  headers.emplace_back(name, value);
}

std::optional<std::string> BoardResponse::headerValue(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

// The content type is left at the struct's default, application/json.
BoardResponse BoardResponse::json(const nlohmann::json& value, int status) {
  BoardResponse response;
  response.status = status;
  // Invalid UTF-8 in stored text must not fail the whole answer.
  response.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

BoardResponse BoardResponse::error(int status, const std::string& sentence) {
  return json(nlohmann::json{{"error", sentence}}, status);
}

}  // namespace stowlet
