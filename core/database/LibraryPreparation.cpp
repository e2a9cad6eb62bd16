/*
 * Keeps two process-wide settings: a flag for whether this process builds missing indexes, true
 * until leaveToOthers() clears it, and the progress callback that report() calls.
 */
#include "database/LibraryPreparation.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace stowlet {
namespace {

std::atomic<bool> building{true};
std::mutex progressMutex;
LibraryPreparation::Progress& progressSink() {
  static LibraryPreparation::Progress sink;
  return sink;
}

}  // namespace

void LibraryPreparation::setProgress(Progress progress) {
  const std::lock_guard lock(progressMutex);
  progressSink() = std::move(progress);
}

void LibraryPreparation::leaveToOthers() {
  building.store(false);
}

bool LibraryPreparation::builds() {
  return building.load();
}

void LibraryPreparation::report(std::size_t done, std::size_t total) {
  const std::lock_guard lock(progressMutex);
  // The callback runs with progressMutex held, so it must not call setProgress() or report()
  // itself.
  if (progressSink()) progressSink()(done, total);
}

}  // namespace stowlet
