// A library on disk with a few items of every kind, for the command tests:
// their ids share beginnings on purpose, so that id prefixes can be tested.
#pragma once

#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace stowlet::test {

// Ids of the seeded items.
inline const std::string kLinkID = "AAAA0001-0000-4000-8000-000000000001";  // web link, in Trips
inline const std::string kPhotoID =
    "AAAA0002-0000-4000-8000-000000000002";  // X photo, favourite, in Trips
inline const std::string kFileID = "BBBB0003-0000-4000-8000-000000000003";  // local PDF
inline const std::string kTrashedID =
    "BBBB0004-0000-4000-8000-000000000004";  // X text post, trashed
inline const std::string kVideoID =
    "CCCC0005-0000-4000-8000-000000000005";  // X video, off the board

struct SeededLibrary {
  SeededLibrary();

  TempDir dir;
  std::filesystem::path root;  // the library folder
  std::string tripsID;         // the collection "Trips"
};

}  // namespace stowlet::test
