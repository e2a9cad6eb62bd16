// A file-system failure as a sentence for people: the reason, then the file
// ("Permission denied: /home/me/export/originals."), without the standard
// library's "filesystem error: ..." wording and bracketed paths.
#pragma once

#include <filesystem>
#include <string>

namespace stowlet {

std::string fileErrorText(const std::filesystem::filesystem_error& error);

}  // namespace stowlet
