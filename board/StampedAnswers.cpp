#include "board/StampedAnswers.h"

#include <map>
#include <mutex>
#include <utility>

#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"

namespace stowlet {
namespace {

struct Kept {
  std::string stamp;
  nlohmann::json answer;
};

std::mutex keptMutex;
// By library folder and answer name: a store's address may be reused by
// another library once the first is closed, its folder may not.
std::map<std::pair<std::string, std::string>, Kept> kept;

}  // namespace

nlohmann::json stampedAnswer(LibraryStore& store, const std::string& name,
                             const std::function<nlohmann::json()>& compute) {
  const std::pair<std::string, std::string> key{store.paths().root().string(), name};
  // The stamp is read before the answer: a change made while computing
  // moves the stamp past the one kept, so the next call computes again.
  const std::string stamp = store.changeStamp();
  {
    const std::lock_guard<std::mutex> guard(keptMutex);
    if (const auto found = kept.find(key); found != kept.end() && found->second.stamp == stamp) {
      return found->second.answer;
    }
  }
  nlohmann::json answer = compute();
  const std::lock_guard<std::mutex> guard(keptMutex);
  kept[key] = Kept{stamp, answer};
  return answer;
}

}  // namespace stowlet
