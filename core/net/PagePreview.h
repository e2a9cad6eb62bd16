// What a card shows for a plain link: the page's title, description and
// preview image, read from its meta tags and title element. A plain value.
#pragma once

#include <optional>
#include <string>

namespace stowlet {

struct PagePreview {
  // At most 4,000 user-perceived characters.
  std::optional<std::string> title;
  // At most 200,000 user-perceived characters.
  std::optional<std::string> description;
  // Absolute address of the preview image.
  std::optional<std::string> imageURL;

  bool operator==(const PagePreview&) const = default;
};

}  // namespace stowlet
