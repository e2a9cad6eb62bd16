// `stowlet archive` as a person runs it, against `curl` fetching the same
// page and the same resources, as whole processes: start-up is paid on both
// sides.
//
// The page is an article of about 80 KB of text with two style sheets (one
// importing a third), two web fonts and 24 JPEG pictures of about 60 KB, as
// a news or blog page has them, plus a script that a browser would run and
// we never fetch. Ours: `stowlet archive ID` on a library holding one link to
// it (the page fetched through the address guard, every resource fetched
// and put inside it, the snapshot and its readable text stored). Theirs: one
// `curl` process fetching the page and each of those resources in turn on
// one kept-alive connection, written to /dev/null. A round counts only when
// stowlet's snapshot holds every picture.
//
// The web server is this program again (`--serve`), inside a network
// namespace with a TEST-NET-2 address on port 80 (bench/support), so the
// guard is left as it is. Needs root.
//
// Usage: archive_bench [--rounds R]   (10 rounds)
#include <httplib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "library/SnapshotStore.h"
#include "support/ProcessRun.h"
#include "support/TestNetNamespace.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::bench;

namespace {

constexpr int kPictures = 24;

void writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The resources the page names, as paths; the page itself first.
std::vector<std::string> writeSite(const fs::path& folder) {
  fs::create_directories(folder / "img");
  std::vector<std::string> paths = {"/article.html", "/css/site.css",     "/css/print.css",
                                    "/css/base.css", "/fonts/body.woff2", "/fonts/head.woff2"};
  fs::create_directories(folder / "css");
  fs::create_directories(folder / "fonts");
  std::mt19937 random(7);
  const auto words = [&](std::size_t count) {
    static const char* kWords[] = {"tide",  "pool",   "anemone", "harbour", "stone", "light",
                                   "north", "winter", "salt",    "river",   "glass", "morning"};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      text += kWords[random() % 12];
      text += i % 14 == 13 ? ". " : " ";
    }
    return text;
  };
  std::string css;
  for (int i = 0; css.size() < 30'000; ++i) {
    css += ".block-" + std::to_string(i) + "{margin:" + std::to_string(i % 9) +
           "px;color:#333;font-family:Body,serif;line-height:1.5}\n";
  }
  writeFile(folder / "css/site.css",
            "@import url(base.css);@font-face{font-family:Body;src:url(../fonts/body.woff2) "
            "format('woff2')}@font-face{font-family:Head;src:url(/fonts/head.woff2)}\n" +
                css);
  writeFile(folder / "css/print.css", css.substr(0, 20'000));
  writeFile(folder / "css/base.css", css.substr(0, 10'000));
  for (const char* font : {"body.woff2", "head.woff2"}) {
    std::string bytes = "wOF2";
    for (int i = 0; i < 40'000; ++i) bytes += static_cast<char>(random());
    writeFile(folder / "fonts" / font, bytes);
  }
  std::string body;
  for (int i = 0; i < kPictures; ++i) {
    const std::string name = "img/photo" + std::to_string(i) + ".jpg";
    runToEnd({"convert", "-size", "900x600", "plasma:fractal", "-seed", std::to_string(i),
              "-quality", "70", (folder / name).string()},
             currentEnvironment());
    paths.push_back("/" + name);
    body += "<p>" + words(480) + "</p><figure><img src=\"/" + name +
            "\" alt=\"A picture\" width=900 height=600><figcaption>" + words(12) +
            "</figcaption></figure>\n";
  }
  writeFile(folder / "app.js", "document.body.innerHTML='replaced';");
  writeFile(folder / "article.html",
            "<!DOCTYPE html><html><head><meta charset=utf-8><title>An article</title>"
            "<link rel=stylesheet href=/css/site.css><link rel=stylesheet media=print "
            "href=css/print.css><script src=/app.js></script></head><body><nav>Home · News"
            "</nav><article><h1>An article</h1>" +
                body + "</article><footer>Footer</footer></body></html>");
  return paths;
}

int serve(const std::string& address, const fs::path& folder) {
  httplib::Server server;
  server.set_mount_point("/", folder.string());
  server.set_file_extension_and_mimetype_mapping("woff2", "font/woff2");
  if (!server.bind_to_port(address, 80)) {
    std::fprintf(stderr, "archive_bench: cannot listen on %s:80\n", address.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}

int measure(int argc, char** argv) {
  int rounds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::stoi(argv[i + 1]);
  }
  stopOnInterrupt();
  const TestNetNamespace network;
  char pattern[] = "/tmp/stowlet-archive-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no scratch folder");
  const fs::path scratch = pattern;
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{scratch};
  const std::vector<std::string> paths = writeSite(scratch / "site");
  ChildProcess server(network.inside({fs::read_symlink("/proc/self/exe").string(), "--serve",
                                      network.serverAddress(), (scratch / "site").string()}),
                      currentEnvironment(), ChildProcess::kPipe);
  if (server.readLines(1) != "ready\n") throw std::runtime_error("the web server did not start");
  const std::string origin = "http://" + network.serverAddress();

  const fs::path library = scratch / "library";
  const std::string id = "A0000000-0000-4000-8000-000000000001";
  {
    LibraryStore store(library);
    LibraryItem item("bench-link", SourceKind::web, "An article");
    item.id = id;
    item.sourceURL = origin + "/article.html";
    item.capturedAt = 1000;
    if (!store.persist(item, true)) throw std::runtime_error("could not add the link");
  }
  std::vector<std::string> curl = {"curl", "-s", "--fail"};
  for (const std::string& path : paths) curl.insert(curl.end(), {"-o", "/dev/null", origin + path});
  const auto environment = environmentWith("STOWLET_LIBRARY_PATH=" + library.string());

  std::uintmax_t snapshotBytes = 0;
  const PairedRuns runs = runPaired(
      rounds,
      [&](int) {
        const ProcessRun run =
            runToEnd({stowletExecutable().string(), "archive", id.substr(0, 8)}, environment);
        LibraryStore store(library);
        const std::vector<SnapshotRecord> kept = SnapshotStore(store).list(id);
        if (kept.empty()) throw std::runtime_error("stowlet archive kept no snapshot");
        std::ifstream file(SnapshotStore(store).location(kept.back()), std::ios::binary);
        const std::string html((std::istreambuf_iterator<char>(file)), {});
        std::size_t pictures = 0;
        for (std::size_t at = 0;
             (at = html.find("data:image/jpeg;base64,", at)) != std::string::npos; ++at) {
          ++pictures;
        }
        if (pictures != kPictures) {
          throw std::runtime_error("the snapshot holds " + std::to_string(pictures) + " of " +
                                   std::to_string(kPictures) + " pictures");
        }
        snapshotBytes = html.size();
        return run;
      },
      [&](int) { return runToEnd(curl, currentEnvironment()); });
  std::uintmax_t served = 0;
  for (const std::string& path : paths) served += fs::file_size(scratch / "site" / path.substr(1));
  std::printf("one page and %zu resources (%.2f MB served) from %s:80, %d rounds   %9s %9s %9s\n",
              paths.size() - 1, static_cast<double>(served) / 1e6, network.serverAddress().c_str(),
              rounds, "min", "median", "max");
  auto ms = [](const ProcessRun& run) { return run.milliseconds(); };
  printSpread("stowlet archive (one page)", figures(runs.ours, ms), "ms", 1);
  printSpread("curl, the same page and resources", figures(runs.theirs, ms), "ms", 1);
  printSpread("  ratio stowlet / curl (time)",
              figures(runs, [](const ProcessRun& ours,
                               const ProcessRun& theirs) { return ours.seconds / theirs.seconds; }),
              "x", 2);
  printSpread("  peak memory of stowlet archive",
              figures(runs.ours, [](const ProcessRun& run) { return run.peakMiB; }), "MiB", 1);
  std::printf("snapshot: %.2f MB (%.2fx the bytes served)\n",
              static_cast<double>(snapshotBytes) / 1e6,
              static_cast<double>(snapshotBytes) / static_cast<double>(served));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--serve") == 0) return serve(argv[2], argv[3]);
  return runReportingFailure("archive_bench", measure, argc, argv);
}
