/*
 * Splits the rows into slices that worker threads claim from a shared counter, each writing its
 * results into slots no other worker uses. Small inputs are decoded on the calling thread.
 */
#include "items/BatchDecoder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace stowlet {

std::size_t BatchDecoder::workerCount() {
  // hardware_concurrency may return 0, hence the floor of one worker.
  return std::max<std::size_t>(1, 2 * std::thread::hardware_concurrency());
}

std::size_t BatchDecoder::sliceSize(std::size_t rowCount) {
  // With 16 workers, 1000 rows give 63, raised to 64; 10000 rows give 626, which makes 16 slices.
  return std::max(kMinimumSlice, rowCount / workerCount() + 1);
}

std::vector<DecodedItemRow> BatchDecoder::decode(std::vector<StoredItemRow> rows) {
  std::vector<DecodedItemRow> result(rows.size());
  const std::size_t slice = sliceSize(rows.size());
  auto decodeRange = [&](std::size_t begin, std::size_t end, const std::atomic<bool>& stop) {
    for (std::size_t i = begin; i < end && !stop.load(std::memory_order_relaxed); ++i) {
      result[i] = {std::move(rows[i].id), rows[i].rev,
                   std::make_shared<const LibraryItem>(decodeItem(rows[i].json)),
                   rows[i].json.size()};
    }
  };

  if (rows.size() <= slice) {
    const std::atomic<bool> never{false};
    decodeRange(0, rows.size(), never);
    return result;
  }

  const std::size_t slices = (rows.size() + slice - 1) / slice;
  std::atomic<std::size_t> nextSlice{0};
  std::atomic<bool> stop{false};
  std::exception_ptr firstError;
  std::mutex errorMutex;
  {
    std::vector<std::jthread> workers;
    const std::size_t count = std::min(workerCount(), slices);
    workers.reserve(count);
    for (std::size_t w = 0; w < count; ++w) {
      workers.emplace_back([&] {
        // fetch_add hands each slice number to one worker only.
        for (std::size_t s; !stop.load() && (s = nextSlice.fetch_add(1)) < slices;) {
          try {
            decodeRange(s * slice, std::min(rows.size(), (s + 1) * slice), stop);
          } catch (...) {
            std::lock_guard lock(errorMutex);
            // An exception leaving a thread would end the process, so the first is kept for the
            // caller and later ones are dropped.
            if (!firstError) firstError = std::current_exception();
            stop.store(true);
          }
        }
      });
    }
  }  // joins every worker
  // All workers are joined by now, so firstError is read without the mutex.
  if (firstError) std::rethrow_exception(firstError);
  return result;
}

}  // namespace stowlet
