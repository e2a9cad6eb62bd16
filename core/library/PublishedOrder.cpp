#include "library/PublishedOrder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "library/LibraryListing.h"
#include "support/Base64URL.h"
#include "support/InternetDate.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

const char* const kBadPosition = "The page cursor is not one that this listing gave out.";
// Ascending in the order: dated before undated, then later publication,
// later capture, and the id to settle ties.
auto orderKey(const PublishedPosition& position) {
  return std::make_tuple(position.published ? 0 : 1, position.published ? -*position.published : 0,
                         -position.captured, std::cref(position.id));
}

}  // namespace

PublishedPosition PublishedPosition::of(const LibraryItem& item) {
  PublishedPosition position;
  if (item.publishedAt) position.published = parseInternetDateTime(*item.publishedAt);
  position.captured = item.capturedAt;
  position.id = item.id;
  return position;
}

bool PublishedPosition::precedes(const PublishedPosition& other) const {
  return orderKey(*this) < orderKey(other);
}

std::string PublishedPosition::encoded() const {
  const nlohmann::json fields = {"published", published ? nlohmann::json(*published) : nullptr,
                                 captured, id};
  return base64URL(fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

PublishedPosition PublishedPosition::decode(const std::string& text) {
  const auto bytes = fromBase64URL(text);
  if (!bytes) throw StowletError(kBadPosition);
  const nlohmann::json fields = nlohmann::json::parse(*bytes, nullptr, false);
  if (!fields.is_array() || fields.size() != 4 || fields[0] != "published" ||
      !(fields[1].is_null() || fields[1].is_number()) || !fields[2].is_number() ||
      !fields[3].is_string()) {
    throw StowletError(kBadPosition);
  }
  PublishedPosition position;
  if (!fields[1].is_null()) position.published = fields[1].get<double>();
  position.captured = fields[2].get<double>();
  position.id = fields[3].get<std::string>();
  if (!std::isfinite(position.captured) ||
      (position.published && !std::isfinite(*position.published))) {
    throw StowletError(kBadPosition);
  }
  return position;
}

ListingPage PublishedOrder::pageAfter(const LibraryQuery& query,
                                      const std::optional<PublishedPosition>& after,
                                      std::size_t size,
                                      const std::function<bool(const LibraryItem&)>& keep) {
  struct Placed {
    PublishedPosition position;
    SharedItem item;
  };
  size = std::clamp<std::size_t>(size, 1, kMaximumPageSize);
  std::vector<Placed> listed;
  for (SharedItem& item : LibraryListing(store_).items(query)) {
    if (keep && !keep(*item)) continue;
    PublishedPosition position = PublishedPosition::of(*item);
    if (after && !after->precedes(position)) continue;
    listed.push_back({std::move(position), std::move(item)});
  }
  // Only the first `size` in order are wanted.
  const std::size_t kept = std::min(size, listed.size());
  std::partial_sort(
      listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(kept), listed.end(),
      [](const Placed& a, const Placed& b) { return a.position.precedes(b.position); });
  ListingPage page;
  for (std::size_t i = 0; i < kept; ++i) page.items.push_back(std::move(listed[i].item));
  if (listed.size() > kept) page.next = listed[kept - 1].position.encoded();
  return page;
}

}  // namespace stowlet
