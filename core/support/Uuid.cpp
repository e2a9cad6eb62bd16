/*
 * Makes random identifiers with libuuid and checks text for the same upper-case form, so
 * lower-case hexadecimal is refused.
 */
#include "support/Uuid.h"

#include <uuid/uuid.h>

#include <cctype>

namespace stowlet {

std::string makeUUID() {
  uuid_t raw;
  uuid_generate_random(raw);
  // Room for 36 characters and the terminating null, which the returned string leaves out.
  char text[37];
  uuid_unparse_upper(raw, text);
  return std::string(text, 36);
}

bool isUUIDText(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F')) {
      return false;
    }
  }
  return true;
}

}  // namespace stowlet
