/*
 * Checks a JSON request body step by step: the whole must be an object, then each field is read by
 * its key. The required and list readers build on the optional ones, which return nullopt for a
 * missing field and refuse one of the wrong type.
 */
#include "board/RequestBody.h"

#include "board/BoardRefusal.h"

using nlohmann::json;

namespace stowlet {

json bodyObject(const BoardRequest& request) {
  // With exceptions off, malformed text comes back as a discarded value; valid JSON such as [1] is
  // refused by the second test.
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    refuse(400, "The request body is not a JSON object.");
  return body;
}

std::optional<std::string> optionalText(const json& body, const char* key) {
  const auto found = body.find(key);
  // An explicit null counts as absent, while "" is a present text and so also satisfies
  // requiredText.
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) refuse(400, std::string("The value of \"") + key + "\" must be text.");
  return found->get<std::string>();
}

std::string requiredText(const json& body, const char* key) {
  auto value = optionalText(body, key);
  if (!value) refuse(400, std::string("The value of \"") + key + "\" is missing.");
  return std::move(*value);
}

std::optional<std::vector<std::string>> optionalTexts(const json& body, const char* key) {
  const auto found = body.find(key);
  if (found == body.end() || found->is_null()) return std::nullopt;
  const auto wrong = [key] {
    refuse(400, std::string("The value of \"") + key + "\" must be a list of texts.");
  };
  // The size is tested before any element is copied: 10000 texts pass, 10001 are refused.
  if (!found->is_array() || found->size() > kMaximumIDs) wrong();
  std::vector<std::string> texts;
  for (const json& element : *found) {
    if (!element.is_string()) wrong();
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

ItemIDs idsOf(const json& body) {
  const auto list = optionalTexts(body, "ids");
  if (!list || list->empty()) refuse(400, "Choose at least one item.");
  return ItemIDs(list->begin(), list->end());
}

}  // namespace stowlet
