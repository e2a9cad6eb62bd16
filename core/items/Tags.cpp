/*
 * Cleans an item's tags and tells beforehand whether cleaning would cut any off. Both functions
 * apply the same tests for empty, too long and repeated tags, and must stay in step for the answer
 * to hold.
 */
#include "items/Tags.h"

#include <unordered_set>

#include "capture/CaptureLimits.h"
#include "support/Graphemes.h"
#include "support/Text.h"

namespace stowlet {
namespace {

constexpr std::size_t kTagLimit = limits::kTagLength;
constexpr std::size_t kTagsPerItem = limits::kTagsPerItem;

}  // namespace

std::vector<std::string> normalizedTags(const std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const std::string& tag : tags) {
    std::string clean = trimmed(tag);
    if (clean.empty() || exceedsGraphemes(clean, kTagLimit)) continue;
    // Compares lower-cased text but keeps the spelling met first: "Art", "art" leaves "Art".
    if (!seen.insert(lowercased(clean)).second) continue;
    kept.push_back(std::move(clean));
    if (kept.size() == kTagsPerItem) break;
  }
  return kept;
}

bool withinTagLimit(const std::vector<std::string>& tags) {
  std::unordered_set<std::string> seen;
  for (const std::string& tag : tags) {
    const std::string clean = trimmed(tag);
    if (clean.empty() || exceedsGraphemes(clean, kTagLimit)) continue;
    seen.insert(lowercased(clean));
    // Exactly the limit is still fine; only one distinct tag more fails.
    if (seen.size() > kTagsPerItem) return false;
  }
  return true;
}

}  // namespace stowlet
