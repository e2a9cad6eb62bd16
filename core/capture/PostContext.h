// A quoted post or one post of a thread, as a capture sends it and as an item
// keeps it. A plain value; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace stowlet {

struct PostContext {
  std::optional<std::string> postID;
  std::optional<std::string> author;
  std::optional<std::string> handle;
  std::optional<std::string> avatarURL;
  std::optional<std::string> avatarPath;  // managed-file path, set by the library only
  std::optional<std::string> text;
  std::optional<std::string> publishedAt;
  std::optional<std::string> url;

  bool operator==(const PostContext&) const = default;
};

// Absent fields are left out; decoding is strict (DecodingError).
void to_json(nlohmann::json& json, const PostContext& post);
void from_json(const nlohmann::json& json, PostContext& post);

}  // namespace stowlet
