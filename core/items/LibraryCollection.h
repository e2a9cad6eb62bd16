// A collection as listed: its id, its name and how many items outside the
// trash belong to it. A plain value; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <utility>

namespace stowlet {

struct LibraryCollection {
  std::string id;
  std::string name;
  std::int64_t count = 0;

  LibraryCollection() = default;  // an empty record, for decoding
  LibraryCollection(std::string id, std::string name, std::int64_t count)
      : id(std::move(id)), name(std::move(name)), count(count) {}

  bool operator==(const LibraryCollection&) const = default;
};

void to_json(nlohmann::json& json, const LibraryCollection& collection);
void from_json(const nlohmann::json& json, LibraryCollection& collection);

}  // namespace stowlet
