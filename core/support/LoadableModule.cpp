#include "support/LoadableModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "support/StowletError.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

constexpr const char* kMediaModule = "stowlet-media.so";
constexpr const char* kMediaUnavailable = "Media support is unavailable: ";

// Where the module may lie, relative to the folder of the running
// executable: the installed layout (bin/ and libexec/stowlet/), which the
// build tree copies (every executable one folder below the top), and the
// helper's own folder.
constexpr const char* kModuleFolders[] = {STOWLET_MODULE_FROM_BIN, "."};

struct OpenedModule {
  void* handle = nullptr;
  std::string problem;  // why handle is null
};

OpenedModule openModule(const char* moduleFile) {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return {nullptr, "the running program's location is unknown"};
  // Names the folders it is looked for in, so that a person can put it there.
  std::string problem = std::string(moduleFile) + " is in none of ";
  for (const char* folder : kModuleFolders) {
    fs::path place = (executable.parent_path() / folder).lexically_normal();
    if (place.filename().empty()) place = place.parent_path();  // "bin/" of "bin/."

    problem += (folder == kModuleFolders[0] ? "" : ", ") + place.string();
  }
  for (const char* folder : kModuleFolders) {
    const fs::path candidate = (executable.parent_path() / folder / moduleFile).lexically_normal();
    if (::access(candidate.c_str(), F_OK) != 0) continue;
    // RTLD_NOW: a module that does not match this build fails here, not in
    // the middle of a thumbnail.
    if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return {handle, {}};
    const char* reason = ::dlerror();
    return {nullptr, reason ? reason : candidate.string() + " could not be opened"};
  }
  return {nullptr, problem};
}

// Each module is opened once per process and stays open; the map's nodes
// never move, so the references it hands out stay valid.
const OpenedModule& openedModule(const char* moduleFile) {
  static std::mutex lock;
  static std::map<std::string, OpenedModule, std::less<>> modules;
  const std::lock_guard guard(lock);
  auto [place, added] = modules.try_emplace(moduleFile);
  if (added) place->second = openModule(moduleFile);
  return place->second;
}

}  // namespace

std::optional<std::string> mediaModuleProblem() {
  const OpenedModule& module = openedModule(kMediaModule);
  if (module.handle) return std::nullopt;
  return kMediaUnavailable + module.problem + ".";
}

void* mediaModuleSymbol(const char* symbol) {
  return moduleSymbol(kMediaModule, symbol, kMediaUnavailable);
}

void* moduleSymbol(const char* moduleFile, const char* symbol, const char* unavailable) {
  const OpenedModule& module = openedModule(moduleFile);
  if (!module.handle) throw StowletError(unavailable + module.problem + ".");
  // dlerror() is per thread, and the handle never closes: no lock needed.
  ::dlerror();
  void* address = ::dlsym(module.handle, symbol);
  if (!address) {
    throw StowletError(unavailable + std::string(moduleFile) + " lacks " + symbol + ".");
  }
  return address;
}

}  // namespace stowlet
