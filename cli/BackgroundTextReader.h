// `stowlet process`'s reader of text in the pictures of the items it saves:
// one thread at the lowest processor and disk priority, with one engine,
// taking the items in the order they were saved, so that saving captures
// never waits for it. What it has not read when the run is interrupted,
// `stowlet index` reads later.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "database/LibraryStore.h"
#include "items/RecognisedText.h"

namespace stowlet::cli {

class BackgroundTextReader {
 public:
  BackgroundTextReader(LibraryStore& store, RecognitionSettings settings);
  // Stops without reading what is left.
  ~BackgroundTextReader();
  BackgroundTextReader(const BackgroundTextReader&) = delete;
  BackgroundTextReader& operator=(const BackgroundTextReader&) = delete;

  void add(const std::string& itemID);
  // Reads what is queued, then ends the thread.
  void finish();

 private:
  void run();
  static RecognitionSettings withStop(RecognitionSettings settings, const std::atomic<bool>& stop);

  LibraryStore& store_;
  const RecognitionSettings settings_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  bool finishing_ = false;
  bool stopping_ = false;
  // Set with stopping_: gives up the picture being read.
  std::atomic<bool> giveUp_{false};
  std::thread thread_;
};

}  // namespace stowlet::cli
