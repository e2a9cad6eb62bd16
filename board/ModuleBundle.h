// The board's page modules joined into one classic script, for a page that
// opens from a folder: Chromium refuses module scripts from file:// pages
// (they are fetched with CORS, which a file has no origin for), but runs a
// classic <script src>. Each module becomes a function run once, in an order
// where every module follows those it imports, whose exports the importers
// take by name. Only the forms the board's modules are written in are read;
// any other import or export stops the bundle. Stateless; any thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace stowlet {

struct ModuleBundleSource {
  // The text of the module of that file name ("cards.js"), or nullopt.
  std::function<std::optional<std::string>(std::string_view name)> read;
  // Modules read in place of others: {"api.js", "site-api.js"} gives every
  // importer of api.js the exports of site-api.js.
  std::map<std::string, std::string, std::less<>> standIns;
};

// The script of `entry` and every module it imports. Throws StowletError for
// a missing module, an import cycle, or an import or export form it does not
// read.
std::string bundleModules(std::string_view entry, const ModuleBundleSource& source);

}  // namespace stowlet
