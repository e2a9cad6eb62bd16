#include "board/StampedAnswers.h"

#include "database/LibraryStore.h"

namespace stowlet {

nlohmann::json StampedAnswers::answer(LibraryStore& store, const std::string& name,
                                      const std::function<nlohmann::json()>& compute) {
  // The stamp is read before the answer: a change made while computing
  // moves the stamp past the one kept, so the next call computes again.
  const std::string stamp = store.changeStamp();
  {
    const MutexLock held(mutex_);
    if (const auto found = kept_.find(name); found != kept_.end() && found->second.stamp == stamp) {
      return found->second.answer;
    }
  }
  nlohmann::json fresh = compute();
  const MutexLock held(mutex_);
  kept_[name] = Kept{stamp, fresh};
  return fresh;
}

}  // namespace stowlet
