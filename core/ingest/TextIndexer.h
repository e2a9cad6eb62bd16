// Reads the text in an item's pictures, video posters and PDFs and stores it
// as the item's extra searchable text (ItemTextTable, sources
// "picture:<position>", "poster:<position>", "pdf:<position>:<page>"), so
// that search finds the item by words only its pictures hold. Attachments
// already read are kept, so a run that stops resumes where it stopped; a
// picture the engine cannot read in time is recorded with a note and not
// tried again until it changes. The files are read with the store's mutex
// released. One TextIndexer per thread: each thread keeps its own engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "items/RecognisedText.h"

namespace stowlet {

class TextIndexer {
 public:
  TextIndexer(LibraryStore& store, RecognitionSettings settings)
      : store_(store), settings_(std::move(settings)) {}

  // Reads what the item's attachments hold that is not read yet; returns
  // how many attachments were read. Throws what the store throws, and
  // StowletError when the recognition languages' data is missing.
  std::size_t indexItem(const std::string& itemID);

  struct Tally {
    std::size_t items = 0;
    std::size_t attachments = 0;  // read now
    std::size_t notes = 0;        // of those, left without text with a note
  };
  using Progress = std::function<void(std::size_t done, std::size_t total)>;
  // indexItem for every item with attachments, `jobs` at once (each thread
  // with its own engine), until `stop` turns true. `progress` is called by
  // one thread at a time. Threads start at the priority of the caller's.
  Tally indexLibrary(const Progress& progress, const std::atomic<bool>& stop, std::size_t jobs = 1);

  // The text source of an attachment ("picture:2"), or "" for one whose
  // text is not read (a file that is no PDF, a video without a poster).
  static std::string sourceOf(const Attachment& attachment, std::size_t position);

 private:
  std::size_t indexItem(const std::string& itemID, std::atomic<std::size_t>* notes);

  LibraryStore& store_;
  RecognitionSettings settings_;
};

}  // namespace stowlet
