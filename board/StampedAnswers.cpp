#include "board/StampedAnswers.h"

#include <map>
#include <utility>

#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "support/Mutex.h"

namespace stowlet {
namespace {

// Its generated members only move and destroy a string and a JSON value,
// which do not throw.
struct Kept {  // NOLINT(bugprone-exception-escape)
  std::string stamp;
  nlohmann::json answer;
};

Mutex keptMutex;
// By library folder and answer name: a store's address may be reused by
// another library once the first is closed, its folder may not.
std::map<std::pair<std::string, std::string>, Kept> kept GUARDED_BY(keptMutex);

}  // namespace

nlohmann::json stampedAnswer(LibraryStore& store, const std::string& name,
                             const std::function<nlohmann::json()>& compute) {
  const std::pair<std::string, std::string> key{store.paths().root().string(), name};
  // The stamp is read before the answer: a change made while computing
  // moves the stamp past the one kept, so the next call computes again.
  const std::string stamp = store.changeStamp();
  {
    const MutexLock guard(keptMutex);
    if (const auto found = kept.find(key); found != kept.end() && found->second.stamp == stamp) {
      return found->second.answer;
    }
  }
  nlohmann::json answer = compute();
  const MutexLock guard(keptMutex);
  kept[key] = Kept{stamp, answer};
  return answer;
}

}  // namespace stowlet
