// Internal to the record coders: strict, key-by-key reading of a JSON object,
// written once and instantiated for nlohmann::json trees and for simdjson
// documents (the fast path for text). Stateless; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/CaptureKinds.h"
#include "capture/JSONCoding.h"
#include "capture/PostContext.h"

namespace stowlet::json_fields {

enum class Kind { null, boolean, integer, unsignedInteger, floating, string, array, object };

// Where a value sits in the record, rendered only when a message needs it.
struct KeyPath {
  const KeyPath* parent = nullptr;
  std::string_view key;
  std::size_t index = 0;
  bool isIndex = false;

  std::string text() const {
    std::string prefix = parent ? parent->text() : std::string();
    if (isIndex) return prefix + "[" + std::to_string(index) + "]";
    if (prefix.empty()) return std::string(key);
    return prefix + "." + std::string(key);
  }
};

[[noreturn]] inline void fail(const KeyPath& path, std::string_view problem) {
  if (path.parent == nullptr && !path.isIndex && path.key.empty()) {
    throw DecodingError("The data is not a JSON object.");
  }
  throw DecodingError("The value for key \"" + path.text() + "\" " + std::string(problem));
}

// ---- Adapter over a nlohmann::json tree.
class NlohmannValue {
 public:
  explicit NlohmannValue(const nlohmann::json& json) : json_(&json) {}

  Kind kind() const {
    switch (json_->type()) {
      case nlohmann::json::value_t::boolean:
        return Kind::boolean;
      case nlohmann::json::value_t::number_integer:
        return Kind::integer;
      case nlohmann::json::value_t::number_unsigned:
        return Kind::unsignedInteger;
      case nlohmann::json::value_t::number_float:
        return Kind::floating;
      case nlohmann::json::value_t::string:
        return Kind::string;
      case nlohmann::json::value_t::array:
        return Kind::array;
      case nlohmann::json::value_t::object:
        return Kind::object;
      default:
        return Kind::null;
    }
  }
  bool boolean() const { return json_->get<bool>(); }
  std::int64_t integer() const { return json_->get<std::int64_t>(); }
  std::uint64_t unsignedInteger() const { return json_->get<std::uint64_t>(); }
  double floating() const { return json_->get<double>(); }
  std::string_view string() const { return json_->get_ref<const std::string&>(); }

  std::optional<NlohmannValue> member(std::string_view key) const {
    const auto found = json_->find(key);
    if (found == json_->end()) return std::nullopt;
    return NlohmannValue(*found);
  }
  template <class Visit>
  void forEach(Visit&& visit) const {
    std::size_t index = 0;
    for (const auto& element : *json_) visit(NlohmannValue(element), index++);
  }
  std::size_t size() const { return json_->size(); }

 private:
  const nlohmann::json* json_;
};

// ---- Reading one value of each field type.

template <class V>
void read(const V& value, const KeyPath& path, std::string& out) {
  if (value.kind() != Kind::string) fail(path, "is not text.");
  out.assign(value.string());
}

template <class V>
void read(const V& value, const KeyPath& path, bool& out) {
  if (value.kind() != Kind::boolean) fail(path, "is not true or false.");
  out = value.boolean();
}

template <class V>
void read(const V& value, const KeyPath& path, double& out) {
  switch (value.kind()) {
    case Kind::integer:
      out = static_cast<double>(value.integer());
      return;
    case Kind::unsignedInteger:
      out = static_cast<double>(value.unsignedInteger());
      return;
    case Kind::floating:
      out = value.floating();
      return;
    default:
      fail(path, "is not a number.");
  }
}

// Whole numbers only; a fraction-free number written as 2.0 still counts.
template <class V>
void read(const V& value, const KeyPath& path, std::int64_t& out) {
  switch (value.kind()) {
    case Kind::integer:
      out = value.integer();
      return;
    case Kind::unsignedInteger:
      if (value.unsignedInteger() <= static_cast<std::uint64_t>(INT64_MAX)) {
        out = static_cast<std::int64_t>(value.unsignedInteger());
        return;
      }
      break;
    case Kind::floating: {
      const double number = value.floating();
      // 2^63 is exactly representable; anything at or above it is out of range.
      if (std::isfinite(number) && std::trunc(number) == number &&
          number >= -9223372036854775808.0 && number < 9223372036854775808.0) {
        out = static_cast<std::int64_t>(number);
        return;
      }
      break;
    }
    default:
      break;
  }
  fail(path, "is not a whole number.");
}

template <class V, class Enum>
void readEnum(const V& value, const KeyPath& path, Enum& out,
              std::optional<Enum> (*parse)(std::string_view), std::string_view allowed) {
  if (value.kind() == Kind::string) {
    if (auto parsed = parse(value.string())) {
      out = *parsed;
      return;
    }
  }
  fail(path, "is not one of: " + std::string(allowed) + ".");
}

template <class V>
void read(const V& value, const KeyPath& path, SourceKind& out) {
  readEnum(value, path, out, &sourceKindFromString,
           "local, x, pinterest, dribbble, instagram, web");
}
template <class V>
void read(const V& value, const KeyPath& path, MediaKind& out) {
  readEnum(value, path, out, &mediaKindFromString, "image, video, gif, file");
}
template <class V>
void read(const V& value, const KeyPath& path, AssetRole& out) {
  readEnum(value, path, out, &assetRoleFromString, "original, preview, remote");
}

template <class V>
class ObjectReader;

// Records: `readFields(ObjectReader<V>&, T&)` found by argument-dependent lookup.
template <class V, class T>
requires requires(ObjectReader<V>& reader, T& record) {
  readFields(reader, record);
}
void read(const V& value, const KeyPath& path, T& out) {
  if (value.kind() != Kind::object) fail(path, "is not an object.");
  ObjectReader<V> reader(value, path);
  readFields(reader, out);
}

// Every element must read; one bad element fails the whole record.
template <class V, class T>
void read(const V& value, const KeyPath& path, std::vector<T>& out) {
  if (value.kind() != Kind::array) fail(path, "is not a list.");
  std::vector<T> elements;
  elements.reserve(value.size());
  value.forEach([&](const V& element, std::size_t index) {
    const KeyPath elementPath{&path, {}, index, true};
    if (element.kind() == Kind::null) fail(elementPath, "is missing.");
    read(element, elementPath, elements.emplace_back());
  });
  out = std::move(elements);
}

// The fields of one JSON object: JSON null reads as absent, unknown keys are
// never looked at.
template <class V>
class ObjectReader {
 public:
  ObjectReader(const V& object, const KeyPath& path) : object_(object), path_(path) {}

  template <class T>
  void required(std::string_view key, T& out) {
    const KeyPath path{&path_, key};
    const std::optional<V> value = object_.member(key);
    if (!value || value->kind() == Kind::null) fail(path, "is missing.");
    read(*value, path, out);
  }

  template <class T>
  void optional(std::string_view key, std::optional<T>& out) {
    const std::optional<V> value = object_.member(key);
    if (!value || value->kind() == Kind::null) {
      out.reset();
      return;
    }
    const KeyPath path{&path_, key};
    T decoded{};
    read(*value, path, decoded);
    out = std::move(decoded);
  }

 private:
  const V& object_;
  const KeyPath& path_;
};

// Decodes a whole record from a JSON value; the root must be an object.
template <class T, class V>
T decodeRecord(const V& root) {
  const KeyPath path;
  T record{};
  read(root, path, record);
  return record;
}

// ---- Writing.

// Non-finite numbers have no JSON form. Records check every number before
// they build any JSON: nlohmann does not free a tree whose conversion throws
// part-way.
inline void requireFinite(double value, const std::string& key) {
  if (!std::isfinite(value)) {
    throw EncodingError("The number for key \"" + key + "\" is not finite.");
  }
}

// Shortest digits that read back to the same double; whole numbers carry no
// ".0". The value must be finite.
inline nlohmann::json number(double value) {
  constexpr double exactLimit = 9007199254740992.0;  // 2^53: every whole double below is exact
  if (std::trunc(value) == value && std::fabs(value) <= exactLimit &&
      !(value == 0 && std::signbit(value))) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

template <class T>
void putOptional(nlohmann::json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

// Compact text; text that is not UTF-8 cannot be written.
inline std::string dump(const nlohmann::json& json) {
  try {
    return json.dump();
  } catch (const nlohmann::json::type_error&) {
    throw EncodingError("The record holds text that is not valid UTF-8.");
  }
}

// ---- Field lists shared by captures and item records.

template <class Reader>
void readFields(Reader& reader, PostContext& post) {
  reader.optional("postID", post.postID);
  reader.optional("author", post.author);
  reader.optional("handle", post.handle);
  reader.optional("avatarURL", post.avatarURL);
  reader.optional("avatarPath", post.avatarPath);
  reader.optional("text", post.text);
  reader.optional("publishedAt", post.publishedAt);
  reader.optional("url", post.url);
}

}  // namespace stowlet::json_fields
