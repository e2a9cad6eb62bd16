// File operations shared by export and the imports: whole-file copies done by
// the kernel, and file-name extensions. Stateless; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace stowlet {

enum class SourceLinks { follow, refuse };

// Who may read a copy: a file of the library is its owner's alone (0600); a
// file written for the user (an export) gets the mode the umask gives.
enum class CopyAccess { library, user };

// Copies the regular file `source` to `target`, which must not exist yet.
// With SourceLinks::refuse a symbolic link at `source` is not followed and
// fails the copy. A partly written target is removed. Throws
// std::filesystem::filesystem_error.
void copyRegularFile(const std::filesystem::path& source, const std::filesystem::path& target,
                     SourceLinks links, CopyAccess access = CopyAccess::library);

// The text after the last dot of the file name, letter case kept; empty when
// the name has no dot, or its only dot leads or ends it (".profile", "notes.").
std::string pathExtension(const std::filesystem::path& file);

}  // namespace stowlet
