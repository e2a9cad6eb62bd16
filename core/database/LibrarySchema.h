// The library database's schema as migration steps: each step moves the user
// version one forward, so a database at any older version ends with the same
// schema as a new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stowlet {

struct LibrarySchema {
  struct Step {
    std::int64_t version;  // the user version this step ends at
    std::vector<std::string> statements;
  };

  // Steps in order: version 1 (tables and first indexes), 2 (inbox result),
  // 3 (revision, derived columns, triggers, listing indexes).
  static const std::vector<Step>& steps();

  // Indexes made at every opening when missing. They serve the inbox's claim
  // and status, the title and source orders of listings, and the favourites
  // and the trash (listed in order, and counted, without reading the rest of
  // the library). Older builds ignore them, so adding one changes no version.
  struct Index {
    std::string name;
    std::string statement;
  };
  static const std::vector<Index>& indexes();

  // Tables of data kept beside the items (snapshots, extra searchable text),
  // keyed by item id and made at every opening for writing when missing:
  // older builds neither read nor rewrite them, so their rows survive an
  // older build's edits, and the user version stays as it is. `name` is the
  // object each statement makes, checked before any is run.
  static const std::vector<Index>& additiveTables();

  // The SQL test for "at least one attachment is an image, video or gif" of
  // the item JSON in `column`.
  static std::string visualTest(const std::string& column);
};

}  // namespace stowlet
