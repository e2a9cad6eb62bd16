// Media download as a person gets it, against `curl -s -o FILE URL` on the
// same address, as whole processes: start-up is paid on both sides.
//
// Ours: one capture queued in the inbox (a text-only X post with one video,
// the served file), turned into an item by a whole `stowlet process`:
// start-up, the library opened, the capture claimed, the video downloaded
// into `originals/`, its poster made and the item written. The served file is
// a real two-second H.264 clip (made with `ffmpeg`) padded to its size with a
// trailing `free` box, which players skip, so the poster costs what a short
// video's does whatever the size. A round counts only when stowlet stored one
// original of exactly the served size and one poster, and curl wrote the
// served size; otherwise the benchmark stops with an error.
//
// The web server is this program again (`--serve`), inside a network
// namespace with a TEST-NET-2 address on port 80, joined to this one by a
// veth pair: the download guard refuses loopback and private addresses and
// ports other than 80 and 443, and is left as it is. Making the namespace
// needs root; without it the benchmark says so and fails. The namespace,
// its links and the scratch folder go on every way out, SIGINT included.
//
// For a 20 MB and a 200 MB file (or the sizes given), rounds run both once
// each, alternately first. Prints min/median/max of each throughput, of the
// paired ratio stowlet / curl (goal >= 0.9) and of each peak resident
// memory.
//
// Usage: download_bench [--rounds R] [--sizes MB,MB...]   (6 rounds, 20,200 MB)
#include <fcntl.h>
#include <httplib.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/CapturePayload.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "support/FileDescriptor.h"
#include "support/FreshPost.h"
#include "support/ProcessRun.h"
#include "support/TestNetNamespace.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::bench;

namespace {

constexpr std::uintmax_t kMB = 1'000'000;

std::string fileName(int sizeMB) {
  return "file" + std::to_string(sizeMB) + ".mp4";
}

// A folder of its own under the temporary folder, removed with all it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "stowlet-download-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("could not make a scratch folder");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A short real clip, the start of every served file.
fs::path writeClip(const fs::path& folder) {
  fs::path clip = folder / "clip.mp4";
  runToEnd(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-t",
       "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", clip.string()},
      currentEnvironment());
  return clip;
}

// The clip followed by a `free` box of patterned bytes up to `size`.
void writeVideo(const fs::path& file, const fs::path& clip, std::uintmax_t size) {
  const std::uintmax_t clipSize = fs::file_size(clip);
  const std::uintmax_t padding = size - clipSize;
  if (clipSize + 8 > size || padding > 0xFFFFFFFFu) {
    throw std::runtime_error("a " + std::to_string(size) + "-byte video cannot hold the clip");
  }
  fs::copy_file(clip, file, fs::copy_options::overwrite_existing);
  const std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(file.c_str(), "ab"), &std::fclose);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  const unsigned char box[8] = {static_cast<unsigned char>(padding >> 24),
                                static_cast<unsigned char>(padding >> 16),
                                static_cast<unsigned char>(padding >> 8),
                                static_cast<unsigned char>(padding),
                                'f',
                                'r',
                                'e',
                                'e'};
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + i / 977);
  bool written = std::fwrite(box, 1, sizeof box, out.get()) == sizeof box;
  for (std::uintmax_t left = padding - sizeof box; written && left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(block.size(), left));
    written = std::fwrite(block.data(), 1, n, out.get()) == n;
    left -= n;
  }
  if (!written || std::fflush(out.get()) != 0) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

// The server inside the namespace: the files of `folder` on ADDRESS:80.
// Prints "ready" once it listens.
int serve(const std::string& address, const fs::path& folder) {
  httplib::Server server;
  server.Get(
      R"(/(file\d+\.mp4))", [folder](const httplib::Request& request, httplib::Response& response) {
        const fs::path file = folder / request.matches[1].str();
        auto fd = std::make_shared<FileDescriptor>(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd->get() < 0) {
          response.status = 404;
          return;
        }
        response.set_content_provider(
            static_cast<std::size_t>(fs::file_size(file)), "video/mp4",
            [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
              static thread_local std::vector<char> buffer(256 * 1024);
              const ssize_t got = ::pread(fd->get(), buffer.data(), std::min(length, buffer.size()),
                                          static_cast<off_t>(offset));
              return got > 0 && sink.write(buffer.data(), static_cast<std::size_t>(got));
            });
      });
  if (!server.bind_to_port(address, 80)) {
    std::fprintf(stderr, "download_bench: cannot listen on %s:80\n", address.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}

// An X post with one video, never saved before.
CapturePayload videoPost(const std::string& url) {
  CapturePayload payload =
      bench::freshXPost(1'800'000'000'000'000'000ull, "A video for the download benchmark, post ");
  payload.media = std::vector<CaptureMedia>{CaptureMedia(url, MediaKind::video)};
  return payload;
}

void enqueue(const fs::path& library, const std::string& url) {
  LibraryStore store(library);
  CaptureInbox inbox(store);
  if (!inbox.enqueue(videoPost(url))) throw std::runtime_error("the capture was not queued");
}

// What the newest item says about its media, to tell why a round failed.
std::string newestAttachmentError(const fs::path& library) {
  sqlite3* opened = nullptr;
  const int status =
      sqlite3_open_v2((library / "library.sqlite").c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(opened, &sqlite3_close);
  sqlite3_stmt* prepared = nullptr;
  if (status != SQLITE_OK ||
      sqlite3_prepare_v2(db.get(),
                         "SELECT json_extract(json, '$.attachments[0].error') FROM items "
                         "ORDER BY rowid DESC LIMIT 1",
                         -1, &prepared, nullptr) != SQLITE_OK) {
    return "the library could not be read";
  }
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(prepared,
                                                                        &sqlite3_finalize);
  if (sqlite3_step(statement.get()) != SQLITE_ROW) return "no item was made";
  const auto* text = sqlite3_column_text(statement.get(), 0);
  return text ? reinterpret_cast<const char*>(text) : "no error was recorded";
}

std::vector<std::uintmax_t> fileSizesUnder(const fs::path& folder) {
  std::vector<std::uintmax_t> sizes;
  if (fs::exists(folder)) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) sizes.push_back(entry.file_size());
    }
  }
  return sizes;
}

// Checks that `stowlet process` stored exactly one original of the served
// size and made its poster, then removes both so that the rounds do not fill
// the disk.
void checkStoredMedia(const fs::path& library, std::uintmax_t size) {
  const std::vector<std::uintmax_t> originals = fileSizesUnder(library / "originals");
  const std::vector<std::uintmax_t> posters = fileSizesUnder(library / "thumbnails");
  if (originals.size() != 1 || originals.front() != size || posters.size() != 1) {
    throw std::runtime_error("stowlet process did not store the served " + std::to_string(size) +
                             " bytes and a poster (" + std::to_string(originals.size()) +
                             " originals, " + std::to_string(posters.size()) +
                             " posters; the item's video says: " + newestAttachmentError(library) +
                             ")");
  }
  fs::remove_all(library / "originals");
  fs::remove_all(library / "thumbnails");
}

// Both clients go straight to the server, as stowlet ignores proxies.
std::vector<std::string> withoutProxies(std::vector<std::string> environment) {
  std::erase_if(environment, [](const std::string& variable) {
    const std::string name = variable.substr(0, variable.find('='));
    for (const char* proxy :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      if (name == proxy) return true;
    }
    return false;
  });
  return environment;
}

int measure(int argc, char** argv) {
  int rounds = 6;
  std::vector<int> sizesMB{20, 200};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
    if (option == "--sizes") {
      sizesMB.clear();
      std::istringstream list(argv[i + 1]);
      for (std::string size; std::getline(list, size, ',');) sizesMB.push_back(std::stoi(size));
    }
  }
  stopOnInterrupt();
  const TestNetNamespace network;
  const ScratchFolder scratch;
  const fs::path clip = writeClip(scratch.path());
  for (int sizeMB : sizesMB) writeVideo(scratch.path() / fileName(sizeMB), clip, sizeMB * kMB);
  ChildProcess server(network.inside({fs::read_symlink("/proc/self/exe").string(), "--serve",
                                      network.serverAddress(), scratch.path().string()}),
                      currentEnvironment(), ChildProcess::kPipe);
  if (server.readLines(1) != "ready\n") throw std::runtime_error("the web server did not start");

  const fs::path library = scratch.path() / "library";
  const fs::path curlFile = scratch.path() / "curl.out";
  const auto stowletEnvironment =
      withoutProxies(environmentWith("STOWLET_LIBRARY_PATH=" + library.string()));
  const auto curlEnvironment = withoutProxies(currentEnvironment());

  std::printf("one file from %s:80, %d rounds per size       %9s %9s %9s\n",
              network.serverAddress().c_str(), rounds, "min", "median", "max");
  for (int sizeMB : sizesMB) {
    const std::string url = "http://" + network.serverAddress() + "/" + fileName(sizeMB);
    const std::uintmax_t size = sizeMB * kMB;
    const PairedRuns runs = runPaired(
        rounds,
        [&](int) {
          enqueue(library, url);
          const ProcessRun run =
              runToEnd({stowletExecutable().string(), "process"}, stowletEnvironment);
          checkStoredMedia(library, size);
          return run;
        },
        [&](int) {
          const ProcessRun run =
              runToEnd({"curl", "-s", "-o", curlFile.string(), url}, curlEnvironment);
          if (fs::file_size(curlFile) != size) {
            throw std::runtime_error("curl did not write the served " + std::to_string(size) +
                                     " bytes");
          }
          fs::remove(curlFile);
          return run;
        });
    const std::string prefix = std::to_string(sizeMB) + " MB: ";
    auto throughput = [sizeMB](const ProcessRun& run) { return sizeMB / run.seconds; };
    auto peak = [](const ProcessRun& run) { return run.peakMiB; };
    printSpread(prefix + "stowlet process (one capture)", figures(runs.ours, throughput), "MB/s",
                1);
    printSpread(prefix + "curl -s -o", figures(runs.theirs, throughput), "MB/s", 1);
    printSpread("  ratio stowlet / curl (throughput)",
                figures(runs, [](const ProcessRun& ours,
                                 const ProcessRun& curl) { return curl.seconds / ours.seconds; }),
                "x", 2);
    printSpread("  peak memory of stowlet process", figures(runs.ours, peak), "MiB", 1);
    printSpread("  peak memory of curl", figures(runs.theirs, peak), "MiB", 1);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--serve") == 0) return serve(argv[2], argv[3]);
  return runReportingFailure("download_bench", measure, argc, argv);
}
