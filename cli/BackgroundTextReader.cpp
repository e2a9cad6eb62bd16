/*
 * Passes item ids from the thread that saves to one worker, through a queue guarded by a mutex.
 * The worker takes one id at a time and indexes it with the lock released, so add() never waits
 * for a picture to be read. finish() lets the worker empty the queue first, while the destructor
 * ends it with ids still queued. An id added after finish() is not read.
 */
#include "BackgroundTextReader.h"

#include <iostream>

#include "ingest/TextIndexer.h"
#include "support/ErrorSentence.h"
#include "support/LowPriority.h"

namespace stowlet::cli {

// The thread starts here, so thread_ must stay the last member: run() uses the mutex, queue and
// flags at once.
BackgroundTextReader::BackgroundTextReader(LibraryStore& store, RecognitionSettings settings)
    : store_(store), settings_(std::move(settings)), thread_([this] { run(); }) {}

RecognitionSettings BackgroundTextReader::withStop(RecognitionSettings settings,
                                                   const std::atomic<bool>& stop) {
  // The address is stored, so the flag must outlive every use of these settings.
  settings.stop = &stop;
  return settings;
}

BackgroundTextReader::~BackgroundTextReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  giveUp_ = true;
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundTextReader::add(const std::string& itemID) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(itemID);
  }
  wake_.notify_one();
}

void BackgroundTextReader::finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundTextReader::run() {
  lowerThisThreadsPriority();
  TextIndexer indexer(store_, withStop(settings_, giveUp_));
  bool reported = false;
  for (;;) {
    std::string id;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || finishing_ || !queue_.empty(); });
      if (stopping_ || queue_.empty()) return;
      id = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      indexer.indexItem(id);
    } catch (const std::exception& error) {
      // Said once: the same cause (missing language data) fails every item.
      if (!reported) std::cerr << "Text in pictures not read: " << errorSentence(error) << "\n";
      reported = true;
    }
  }
}

}  // namespace stowlet::cli
