// Parts of the program kept in shared objects of their own and opened on
// first use: stowlet-media.so and stowlet-board.so, beside the helper in
// libexec/stowlet/ (found from the running executable, never from the
// environment). Any thread.
#pragma once

// Marks a module's entry point as the one symbol it exports.
#define STOWLET_MODULE_ENTRY __attribute__((visibility("default")))

#include <optional>
#include <string>

namespace stowlet {

// Why the media module cannot be used (opening it on first call), or
// nothing when it can.
std::optional<std::string> mediaModuleProblem();

// The address of `symbol` in the media module, which is opened once per
// process and stays open. Throws StowletError naming what is missing when
// the module cannot be found or opened or lacks the symbol.
void* mediaModuleSymbol(const char* symbol);

// The address of `symbol` in the module file `moduleFile` (as
// mediaModuleSymbol), opened once per process. Throws StowletError that
// starts with `unavailable` ("The board is unavailable: ") when it cannot
// be had.
void* moduleSymbol(const char* moduleFile, const char* symbol, const char* unavailable);

}  // namespace stowlet
