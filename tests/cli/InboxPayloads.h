// The payloads of a library's inbox rows in the order they were stored,
// read behind the store's back, for the tests of the commands that queue.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "support/RawDatabase.h"

namespace stowlet::test {

inline std::vector<nlohmann::json> inboxPayloads(const std::filesystem::path& library) {
  RawDatabase db(library / "library.sqlite");
  std::vector<nlohmann::json> payloads;
  for (const std::string& row : db.query("SELECT payload FROM inbox ORDER BY rowid"))
    payloads.push_back(nlohmann::json::parse(row));
  return payloads;
}

}  // namespace stowlet::test
