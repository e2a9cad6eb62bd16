// Hosts and a processor at work on one library at once: a capture is never
// refused because the library is busy.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "StowletProcess.h"
#include "database/LibraryStore.h"
#include "support/HostProcess.h"
#include "support/RawDatabase.h"
#include "support/TempDir.h"

using namespace stowlet;
using namespace stowlet::test;
using nlohmann::json;

TEST(BusyLibraryTest, HostsStoreEveryCaptureWhileAProcessorWrites) {
  constexpr int kHosts = 4;
  constexpr int kCaptures = 50;
  TempDir dir;
  const auto library = dir / "library";
  { LibraryStore store(library); }
  // Four workers saving the captures as they come (each save writes the item
  // several times); the private addresses fail their downloads at once.
  StowletChild processor(library, {"process", "--watch", "--jobs", "4"});

  std::vector<std::vector<std::string>> refused(kHosts);
  {
    std::vector<std::jthread> hosts;
    for (int h = 0; h < kHosts; ++h) {
      hosts.emplace_back([&, h] {
        HostProcess host(dir / ("host" + std::to_string(h)), library);
        for (int c = 0; c < kCaptures; ++c) {
          const std::string id = "h" + std::to_string(h) + "-" + std::to_string(c);
          const json message = {{"action", "capture"},
                                {"payload",
                                 {{"version", 1},
                                  {"requestID", id},
                                  {"source", "web"},
                                  {"url", "http://10.0.0.1/page/" + id},
                                  {"title", "Page " + id},
                                  {"text", std::string(2'000, 't')}}}};
          const std::string answer = host.ask(message.dump());
          const json parsed = json::parse(answer, nullptr, false);
          if (parsed.is_discarded() || parsed.value("ack", "") != "persisted") {
            refused[h].push_back(answer);
          }
        }
      });
    }
  }
  processor.stop(SIGTERM);

  for (int h = 0; h < kHosts; ++h) EXPECT_EQ(refused[h], std::vector<std::string>{}) << h;
  RawDatabase raw(library / "library.sqlite");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM inbox"), std::to_string(kHosts * kCaptures));
}
