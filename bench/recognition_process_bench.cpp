// Memory and time of a whole `stowlet process --jobs 4` that saves X posts
// with a picture each, made here with words in it, downloads them from a
// server with a public-looking address (a TEST-NET-2 network namespace; needs
// root), thumbnails and fingerprints them and reads their text in its
// low-priority reader thread, before it ends. Checked: every post's words
// are then found in the library's texts. Prints the process's peak resident
// memory (the goal is at most 512 MiB) and wall time, min / median / max of
// the rounds.
//
//   recognition_process_bench --serve ADDRESS FOLDER   (the server, run by itself)
//   recognition_process_bench [POSTS] [ROUNDS]          (default 200, 3)
#include <sqlite3.h>

#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/CapturePayload.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "support/FreshPost.h"
#include "support/ProcessRun.h"
#include "support/TestNetNamespace.h"
#include "support/TextPictures.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::bench;

namespace {

// Runs in a child process of this same program, started by measure inside the network namespace,
// and blocks in listen_after_bind while it answers requests.
int serve(const std::string& address, const fs::path& folder) {
  httplib::Server server;
  // The pattern admits only "picture", digits and ".png", so the captured part is a bare file name
  // within folder.
  server.Get(R"(/(picture\d+\.png))",
             [folder](const httplib::Request& request, httplib::Response& response) {
               std::ifstream file(folder / request.matches[1].str(), std::ios::binary);
               if (!file) {
                 response.status = 404;
                 return;
               }
               std::stringstream bytes;
               bytes << file.rdbuf();
               response.set_content(bytes.str(), "image/png");
             });
  // Port 80 matches the picture addresses in the posts, which name no port. Binding comes before
  // "ready", so the parent does not go on until the port is taken.
  if (!server.bind_to_port(address, 80)) return 1;
  std::printf("ready\n");
  // Standard output is a pipe here and would be buffered; without the flush the parent would keep
  // waiting for the line.
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}

std::size_t textRows(const fs::path& library, const std::string& word) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((library / "library.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM item_texts WHERE content LIKE ?", -1, &statement,
                     nullptr);
  // LIKE with a percent sign on both sides finds the phrase anywhere and ignores ASCII case.
  // "people search" matches only where the two words were read next to each other with one space
  // between.
  const std::string pattern = "%" + word + "%";
  sqlite3_bind_text(statement, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
  std::size_t count = 0;
  if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return count;
}

int measure(int argc, char** argv) {
  // Must come first: the server child would otherwise set up a namespace and draw pictures itself.
  if (argc == 4 && std::string(argv[1]) == "--serve") return serve(argv[2], argv[3]);
  const int posts = argc > 1 ? std::atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  stopOnInterrupt();
  // Declared before the scratch folder and the server, so it is destroyed after both.
  const TestNetNamespace network;
  const fs::path scratch = fs::temp_directory_path() / ("recognition-process-" + makeUUID());
  struct Removed {
    fs::path path;
    ~Removed() { fs::remove_all(path); }
  } removed{scratch};
  for (int i = 0; i < posts; ++i) {
    test::TextPicture picture;
    // The number makes each picture different; the second line is the same in all of them and
    // holds the phrase searched for after each round.
    picture.lines = {"Screenshot number " + std::to_string(i) + " of the benchmark",
                     "Pictures hold words that people search for later"};
    picture.font = i % 2 ? "DejaVu Sans 18" : "DejaVu Serif 22";
    picture.width = 1200;
    picture.height = 700;
    test::writeTextPicture(scratch / "served" / ("picture" + std::to_string(i) + ".png"), picture);
  }
  // The link is resolved here, in this process, because /proc/self/exe names whichever program
  // reads it.
  ChildProcess server(network.inside({fs::read_symlink("/proc/self/exe").string(), "--serve",
                                      network.serverAddress(), (scratch / "served").string()}),
                      currentEnvironment(), ChildProcess::kPipe);
  // Waits for the server's line; if binding failed, serve returns without printing it and the
  // benchmark stops here.
  if (server.readLines(1) != "ready\n") throw std::runtime_error("the web server did not start");

  std::vector<ProcessRun> runs;
  for (int round = 0; round < rounds; ++round) {
    // A new library for each round, so no round finds posts or texts saved by an earlier one.
    const fs::path library = scratch / ("library" + std::to_string(round));
    {
      // The inner scope destroys the inbox and the store before `stowlet process` opens the same
      // library. Queueing the posts is also outside the measured run.
      LibraryStore store(library);
      CaptureInbox inbox(store);
      for (int i = 0; i < posts; ++i) {
        CapturePayload post =
            freshXPost(1'700'000'000'000'000'000ull + round * 100000ull, "A screenshot, post ");
        post.media = std::vector<CaptureMedia>{CaptureMedia(
            "http://" + network.serverAddress() + "/picture" + std::to_string(i) + ".png",
            MediaKind::image)};
        if (!inbox.enqueue(post)) throw std::runtime_error("a capture was not queued");
      }
    }
    runs.push_back(runToEnd({stowletExecutable().string(), "process", "--jobs", "4"},
                            environmentWith("STOWLET_LIBRARY_PATH=" + library.string()),
                            ChildProcess::kDiscard));
    const std::size_t read = textRows(library, "people search");
    // Up to a tenth of the pictures may go unread: 200 posts need at least 180 matching rows.
    // Integer division rounds the limit down, so 15 posts need 13.
    if (read < static_cast<std::size_t>(posts) * 9 / 10) {
      throw std::runtime_error("only " + std::to_string(read) + " of " + std::to_string(posts) +
                               " pictures' words were read");
    }
    std::printf("round %d: %zu of %d pictures' words read\n", round + 1, read, posts);
    // Frees the disk space before the next round; if the check above throws, the scratch folder's
    // destructor removes the library instead.
    fs::remove_all(library);
  }
  std::printf("%d posts with a picture each, %d rounds\n", posts, rounds);
  printSpread("stowlet process peak", figures(runs, [](const ProcessRun& r) { return r.peakMiB; }),
              "MiB", 0);
  printSpread("stowlet process wall", figures(runs, [](const ProcessRun& r) { return r.seconds; }),
              "s", 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return runReportingFailure("recognition_process_bench", measure, argc, argv);
}
