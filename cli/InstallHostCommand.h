// `stowlet install-host BROWSER`, `stowlet refresh-host` and
// `stowlet uninstall-host [BROWSER]`: register the stowlet-host shipped with
// this program with a browser, bring an earlier registration up to date, or
// take it away.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace stowlet::cli {

// The stowlet-host shipped with this program: in the installed layout
// (libexec/stowlet/ beside bin/), beside it, or in the build tree's host/
// folder.
std::filesystem::path shippedHelper();

// The unpacked extension: <prefix>/share/stowlet/extension beside an installed
// program, else the extension/ folder of the source tree it was built from.
std::filesystem::path extensionFolder();

// With `library` (or STOWLET_LIBRARY_PATH set), that library is recorded for
// the helper, the commands and the service.
int runInstallHost(const std::string& browser, const std::optional<std::filesystem::path>& library);
int runRefreshHost();
int runUninstallHost(const std::optional<std::string>& browser);

}  // namespace stowlet::cli
