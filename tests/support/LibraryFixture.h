// A temporary library with a clock the test moves by hand, and small
// factories for captures and items.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/CapturePayload.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "items/LibraryItem.h"
#include "support/TempDir.h"

namespace stowlet::test {

struct ManualClock {
  double time = 1'700'000'000.25;
  Clock clock() {
    return [this] { return time; };
  }
};

class LibraryFixture {
 public:
  LibraryFixture();
  LibraryStore& store() { return *store_; }
  const std::filesystem::path& root() const { return store_->paths().root(); }
  std::filesystem::path databaseFile() const { return root() / "library.sqlite"; }
  // Opens a second store on the same library (another process, in effect).
  std::unique_ptr<LibraryStore> openAgain();

  TempDir dir;
  ManualClock clock;

 private:
  std::unique_ptr<LibraryStore> store_;
};

// A valid web capture with only the required keys.
CapturePayload webCapture(const std::string& requestID,
                          const std::string& url = "https://example.com/page");

// A library item of source web with the given dedupe key and title.
LibraryItem sampleItem(const std::string& dedupeKey, const std::string& title = "Title",
                       double capturedAt = 1000);

// The ids of listed items, in their order.
std::vector<std::string> idsOf(const std::vector<SharedItem>& items);

}  // namespace stowlet::test
