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
  // The first `size` items in order, and one more to tell that more follow,
  // kept as a heap whose top is the last of them; the query's items are read
  // a batch at a time, so that a query of a million items holds a batch and
  // the page in memory, not every item, and the store is free between
  // batches.
  const std::size_t wanted = size + 1;
  const auto later = [](const Placed& a, const Placed& b) {
    return a.position.precedes(b.position);
  };
  std::vector<Placed> best;
  const std::vector<Revision> listed = LibraryListing(store_).revisions(query);
  for (std::size_t from = 0; from < listed.size(); from += batch_) {
    const std::vector<Revision> batch(
        listed.begin() + static_cast<std::ptrdiff_t>(from),
        listed.begin() + static_cast<std::ptrdiff_t>(std::min(listed.size(), from + batch_)));
    for (SharedItem& item : store_.lock().load(batch)) {
      if (keep && !keep(*item)) continue;
      PublishedPosition position = PublishedPosition::of(*item);
      if (after && !after->precedes(position)) continue;
      if (best.size() == wanted) {
        if (!position.precedes(best.front().position)) continue;
        std::pop_heap(best.begin(), best.end(), later);
        best.pop_back();
      }
      best.push_back({std::move(position), std::move(item)});
      std::push_heap(best.begin(), best.end(), later);
    }
  }
  std::sort_heap(best.begin(), best.end(), later);
  ListingPage page;
  const std::size_t kept = std::min(size, best.size());
  for (std::size_t i = 0; i < kept; ++i) page.items.push_back(std::move(best[i].item));
  if (best.size() > kept) page.next = best[kept - 1].position.encoded();
  return page;
}

}  // namespace stowlet
