// Whether a program can be run by name: an executable file of that name in
// a folder of PATH (an empty entry is the working folder; without PATH, the
// system's folders).
#pragma once

#include <string>

namespace stowlet::cli {

bool onPath(const std::string& program);

}  // namespace stowlet::cli
