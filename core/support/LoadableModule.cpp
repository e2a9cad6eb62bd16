#include "support/LoadableModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "support/StowletError.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

constexpr const char* kModuleFile = "stowlet-media.so";

// Where the module may lie, relative to the folder of the running
// executable: the installed layout (bin/ and libexec/stowlet/), which the
// build tree copies (every executable one folder below the top), and the
// helper's own folder.
constexpr const char* kModuleFolders[] = {STOWLET_MODULE_FROM_BIN, "."};

struct OpenedModule {
  void* handle = nullptr;
  std::string problem;  // why handle is null
};

OpenedModule openModule() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return {nullptr, "the running program's location is unknown"};
  // Names the folders it is looked for in, so that a person can put it there.
  std::string problem = std::string(kModuleFile) + " is in none of ";
  for (const char* folder : kModuleFolders) {
    fs::path place = (executable.parent_path() / folder).lexically_normal();
    if (place.filename().empty()) place = place.parent_path();  // "bin/" of "bin/."

    problem += (folder == kModuleFolders[0] ? "" : ", ") + place.string();
  }
  for (const char* folder : kModuleFolders) {
    const fs::path candidate = (executable.parent_path() / folder / kModuleFile).lexically_normal();
    if (::access(candidate.c_str(), F_OK) != 0) continue;
    // RTLD_NOW: a module that does not match this build fails here, not in
    // the middle of a thumbnail.
    if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return {handle, {}};
    const char* reason = ::dlerror();
    return {nullptr, reason ? reason : candidate.string() + " could not be opened"};
  }
  return {nullptr, problem};
}

const OpenedModule& mediaModule() {
  static const OpenedModule module = openModule();
  return module;
}

}  // namespace

std::optional<std::string> mediaModuleProblem() {
  const OpenedModule& module = mediaModule();
  if (module.handle) return std::nullopt;
  return "Media support is unavailable: " + module.problem + ".";
}

void* mediaModuleSymbol(const char* symbol) {
  const OpenedModule& module = mediaModule();
  if (!module.handle) throw StowletError("Media support is unavailable: " + module.problem + ".");
  // dlerror() is per thread, and the handle never closes: no lock needed.
  ::dlerror();
  void* address = ::dlsym(module.handle, symbol);
  if (!address) {
    throw StowletError("Media support is unavailable: " + std::string(kModuleFile) + " lacks " +
                       symbol + ".");
  }
  return address;
}

}  // namespace stowlet
