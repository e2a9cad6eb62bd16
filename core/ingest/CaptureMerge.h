// The merge of a capture into the item stored under its identity: which
// fields a new capture fills or replaces, which thread entries and media it
// adds, and which poster stills its video retires. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "items/LibraryItem.h"

namespace stowlet {

struct CapturePayload;

struct CaptureMerge {
  LibraryItem item;
  // Poster stills the capture's video replaces; their files are the caller's
  // to remove once the item is written.
  std::vector<Attachment> retired;
};

// Merges `payload` into `existing`, or into a new item under `key` captured
// at `now` when there is none. Collections are left to the caller.
CaptureMerge mergeCapture(const std::optional<LibraryItem>& existing, const CapturePayload& payload,
                          const std::string& key, double now);

}  // namespace stowlet
