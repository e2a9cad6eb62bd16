// `stowlet install-host BROWSER` and `stowlet refresh-host`: register the
// stowlet-host built beside this program with a browser, or bring an earlier
// registration up to date.
#pragma once

#include <filesystem>
#include <string>

namespace stowlet::cli {

// The stowlet-host shipped with this program: beside it when installed, or in
// the build tree's host/ folder.
std::filesystem::path shippedHelper();

// The unpacked extension: <prefix>/share/stowlet/extension beside an installed
// program, else the extension/ folder of the source tree it was built from.
std::filesystem::path extensionFolder();

int runInstallHost(const std::string& browser);
int runRefreshHost();

}  // namespace stowlet::cli
