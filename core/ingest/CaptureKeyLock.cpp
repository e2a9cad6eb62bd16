// Saves that share a capture key run one after another, in arrival order;
// saves of other keys and every other store operation go on meanwhile,
// because a waiting save gives mutex_ up while it waits.
#include "database/LibraryStore.h"

namespace stowlet {

void LibraryStore::acquireCaptureKey(Lock& lock, const std::string& key) {
  if (busyCaptureKeys_.insert(key).second) return;
  auto turn = std::make_shared<bool>(false);
  captureKeyWaiters_[key].push_back(turn);
  captureKeyTurn_.wait(lock, [&] { return *turn; });
}

void LibraryStore::releaseCaptureKey(const std::string& key) {
  if (auto waiting = captureKeyWaiters_.find(key); waiting != captureKeyWaiters_.end()) {
    // Ownership passes straight to the oldest waiter: the key stays busy.
    std::shared_ptr<bool> next = waiting->second.front();
    waiting->second.pop_front();
    if (waiting->second.empty()) captureKeyWaiters_.erase(waiting);
    *next = true;
    captureKeyTurn_.notify_all();
    return;
  }
  busyCaptureKeys_.erase(key);
}

}  // namespace stowlet
