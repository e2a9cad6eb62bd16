// Internal to the record coders: the simdjson adapter for the strict readers
// of JSONFields.h, and parsing of JSON text with one parser per thread.
#pragma once

#include <simdjson.h>

#include "capture/JSONFields.h"

namespace stowlet::json_fields {

class SimdValue {
 public:
  explicit SimdValue(simdjson::dom::element element) : element_(element) {}

  Kind kind() const {
    switch (element_.type()) {
      case simdjson::dom::element_type::BOOL:
        return Kind::boolean;
      case simdjson::dom::element_type::INT64:
        return Kind::integer;
      case simdjson::dom::element_type::UINT64:
        return Kind::unsignedInteger;
      case simdjson::dom::element_type::DOUBLE:
        return Kind::floating;
      case simdjson::dom::element_type::STRING:
        return Kind::string;
      case simdjson::dom::element_type::ARRAY:
        return Kind::array;
      case simdjson::dom::element_type::OBJECT:
        return Kind::object;
      default:
        return Kind::null;
    }
  }
  // Callers check kind() first, so the conversions cannot fail.
  bool boolean() const { return element_.get_bool().value_unsafe(); }
  std::int64_t integer() const { return element_.get_int64().value_unsafe(); }
  std::uint64_t unsignedInteger() const { return element_.get_uint64().value_unsafe(); }
  double floating() const { return element_.get_double().value_unsafe(); }
  std::string_view string() const { return element_.get_string().value_unsafe(); }

  std::optional<SimdValue> member(std::string_view key) const {
    simdjson::dom::element found;
    if (element_.at_key(key).get(found) != simdjson::SUCCESS) return std::nullopt;
    return SimdValue(found);
  }
  template <class Visit>
  void forEach(Visit&& visit) const {
    simdjson::dom::array array;
    if (element_.get_array().get(array) != simdjson::SUCCESS) return;
    std::size_t index = 0;
    for (simdjson::dom::element element : array) visit(SimdValue(element), index++);
  }
  // A hint for reserving: simdjson caps the count of very long arrays.
  std::size_t size() const {
    simdjson::dom::array array;
    if (element_.get_array().get(array) != simdjson::SUCCESS) return 0;
    return array.size();
  }

 private:
  simdjson::dom::element element_;
};

// Parses `text` and decodes it as T. The parser's buffers are reused by the
// calling thread; the document lives only until the record is built.
template <class T>
T decodeText(std::string_view text) {
  thread_local simdjson::dom::parser parser;
  simdjson::dom::element root;
  const simdjson::error_code error = parser.parse(text.data(), text.size()).get(root);
  if (error != simdjson::SUCCESS) {
    throw DecodingError(std::string("The data is not valid JSON: ") +
                        simdjson::error_message(error));
  }
  return decodeRecord<T>(SimdValue(root));
}

}  // namespace stowlet::json_fields
