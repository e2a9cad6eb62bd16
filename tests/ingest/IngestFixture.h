// A library whose save pipeline may download from one loopback server, with helpers to
// build captures of X posts and web pages served by it.
#pragma once

#include <string>

#include "ingest/CaptureIngest.h"
#include "support/LibraryFixture.h"
#include "support/LocalHttpServer.h"
#include "support/SampleMedia.h"

namespace stowlet::test {

class IngestFixture {
 public:
  IngestFixture()
      : store(dir / "library", clock.clock()), ingest(store, server.admittingPolicy()) {}

  // An X post capture: https://x.com/someone/status/<postID>.
  static CapturePayload xPost(const std::string& requestID, const std::string& postID) {
    CapturePayload payload(requestID, "https://x.com/someone/status/" + postID, SourceKind::x);
    payload.postID = postID;
    return payload;
  }

  // Serves a real JPEG at `path`.
  void serveJPEG(const std::string& path, int width = 64, int height = 48) {
    writeJPEG(dir / "served.jpg", width, height);
    const std::string bytes = readFile(dir / "served.jpg");
    server.get(path, [bytes](const httplib::Request&, httplib::Response& response) {
      response.set_content(bytes, "image/jpeg");
    });
  }

  void serveStatus(const std::string& path, int status) {
    server.get(path, [status](const httplib::Request&, httplib::Response& response) {
      response.status = status;
    });
  }

  TempDir dir;
  ManualClock clock;
  LocalHttpServer server;
  LibraryStore store;
  CaptureIngest ingest;
};

}  // namespace stowlet::test
