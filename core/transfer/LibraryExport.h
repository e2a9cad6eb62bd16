// Export: a new folder holding stowlet.json and a copy of every managed
// original at its library path. The library is only read, and the store's
// mutex is held from the first read to the manifest, so no save or edit slips
// in between. Any thread.
#pragma once

#include <filesystem>

#include "transfer/ExportOptions.h"
#include "transfer/TransferProgress.h"

namespace stowlet {

class LibraryStore;

class LibraryExport {
 public:
  explicit LibraryExport(LibraryStore& store) : store_(store) {}

  // Writes every item, every collection and each managed original once into
  // the new folder `to`, stowlet.json last. Throws StowletError when `to`
  // exists or lies in the library, or when the export could not be completed.
  // `progress` hears of each item while the store's mutex is held, so it must
  // not call the store. (`export` is a C++ keyword.)
  void exportTo(const std::filesystem::path& to, const TransferProgress& progress = {});
  // The same, of the part of the library `options` chooses, with what it
  // writes beside the manifest.
  void exportTo(const std::filesystem::path& to, const ExportOptions& options,
                const TransferProgress& progress = {});

 private:
  LibraryStore& store_;
};

}  // namespace stowlet
