/*
 * Opens stores on the fixture's temporary library and builds plain captures and items for tests to
 * put in them.
 */
#include "support/LibraryFixture.h"

namespace stowlet::test {

LibraryFixture::LibraryFixture()
    : store_(std::make_unique<LibraryStore>(dir / "library", clock.clock())) {}

// Both stores read time through a pointer to this fixture's clock, so moving it affects both, and
// the returned store must not outlive the fixture.
std::unique_ptr<LibraryStore> LibraryFixture::openAgain() {
  return std::make_unique<LibraryStore>(dir / "library", clock.clock());
}

CapturePayload webCapture(const std::string& requestID, const std::string& url) {
  CapturePayload payload;
  payload.version = 1;
  payload.requestID = requestID;
  payload.url = url;
  payload.source = SourceKind::web;
  return payload;
}

LibraryItem sampleItem(const std::string& dedupeKey, const std::string& title, double capturedAt) {
  LibraryItem item(dedupeKey, SourceKind::web, title);
  item.capturedAt = capturedAt;
  item.sourceURL = "https://example.com/" + title;
  return item;
}

std::vector<std::string> idsOf(const std::vector<SharedItem>& items) {
  std::vector<std::string> ids;
  for (const SharedItem& item : items) ids.push_back(item->id);
  return ids;
}

}  // namespace stowlet::test
