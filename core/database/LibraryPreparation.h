// What an opening does about the indexes this build adds to a library that
// an earlier build wrote (LibrarySchema::indexes()). On a large library they
// take from seconds to minutes, and each holds the write lock while it is
// built; until they are there, every statement runs with the plans it had
// before them. Process-wide: a program sets it once, before it opens a
// library.
#pragma once

#include <cstddef>
#include <functional>

namespace stowlet {

struct LibraryPreparation {
  // Called when this opening starts building (done 0: it holds the write
  // lock for the first index) and after each index, with how many of
  // `total` are built; not called when nothing is missing or another
  // process is building them.
  using Progress = std::function<void(std::size_t done, std::size_t total)>;
  static void setProgress(Progress progress);
  // This process opens libraries without building the missing indexes: it
  // must answer quickly (the native host) and leaves them to the next
  // command or the service.
  static void leaveToOthers();

  // For the opening (SQLiteDatabase).
  static bool builds();
  static void report(std::size_t done, std::size_t total);
};

}  // namespace stowlet
