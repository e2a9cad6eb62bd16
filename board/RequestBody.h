// The JSON body of a change, read field by field; a body or field of the
// wrong shape is refused with 400 and a sentence naming the field.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "board/BoardHTTP.h"
#include "items/ItemIDs.h"

namespace stowlet {

// The most ids one change may name.
inline constexpr std::size_t kMaximumIDs = 10000;

nlohmann::json bodyObject(const BoardRequest& request);
std::optional<std::string> optionalText(const nlohmann::json& body, const char* key);
std::string requiredText(const nlohmann::json& body, const char* key);
std::optional<std::vector<std::string>> optionalTexts(const nlohmann::json& body, const char* key);
// The "ids" list, refused when empty.
ItemIDs idsOf(const nlohmann::json& body);

}  // namespace stowlet
