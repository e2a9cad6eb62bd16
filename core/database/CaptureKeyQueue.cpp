// Saves that share a capture key run one after another, in arrival order;
// saves of other keys and every other store operation go on meanwhile,
// because a waiting save gives the store's mutex up while it waits.
#include "database/LibraryStore.h"
#include "database/StoreState.h"

namespace stowlet {

CaptureKeyGuard LibraryStore::acquireCaptureKey(Session& session, const std::string& key) {
  session.held();
  mutex_.assertHeld();  // the session is one on this store
  if (!state_->busyCaptureKeys.insert(key).second) {
    auto turn = std::make_shared<bool>(false);
    state_->captureKeyWaiters[key].push_back(turn);
    state_->captureKeyTurn.wait(session.lock_, [&] { return *turn; });
  }
  return CaptureKeyGuard(session, key);
}

void LibraryStore::releaseCaptureKey(const std::string& key) {
  auto& waiters = state_->captureKeyWaiters;
  if (auto waiting = waiters.find(key); waiting != waiters.end()) {
    // Ownership passes straight to the oldest waiter: the key stays busy.
    std::shared_ptr<bool> next = waiting->second.front();
    waiting->second.pop_front();
    if (waiting->second.empty()) waiters.erase(waiting);
    *next = true;
    state_->captureKeyTurn.notify_all();
    return;
  }
  state_->busyCaptureKeys.erase(key);
}

CaptureKeyGuard::CaptureKeyGuard(LibraryStore::Session& session, std::string key)
    : session_(session), key_(std::move(key)) {}

CaptureKeyGuard::~CaptureKeyGuard() {
  // The save may end inside a gap of its session; the key's state is only
  // ever touched with the mutex held.
  if (session_.ownsLock()) {
    session_.store().mutex_.assertHeld();
    session_.store().releaseCaptureKey(key_);
    return;
  }
  MutexLock lock(session_.store().mutex_);
  session_.store().releaseCaptureKey(key_);
}

}  // namespace stowlet
