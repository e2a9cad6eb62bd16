// The page's files (HTML, style sheet, script modules, icon), built into the
// executable from board/web/ so that the board needs nothing from outside.
#pragma once

#include <optional>
#include <string_view>

namespace stowlet {

struct BoardAsset {
  std::string_view name;  // file name inside board/web/, e.g. "app.js"
  std::string_view bytes;
};

// The asset of that exact name, or nullopt.
std::optional<BoardAsset> boardAsset(std::string_view name);

}  // namespace stowlet
