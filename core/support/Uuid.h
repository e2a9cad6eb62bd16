// Random identifiers for items, attachments, collections and file names.
#pragma once

#include <string>

namespace stowlet {

// A random (version 4) UUID in its upper-case 36-character text form.
std::string makeUUID();

// True when `text` has the 8-4-4-4-12 upper-case hexadecimal form.
bool isUUIDText(const std::string& text);

}  // namespace stowlet
