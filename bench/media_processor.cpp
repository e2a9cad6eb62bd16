// Compares MediaProcessor::process with the reference tools doing the same
// work, in the same run. Each compared run is a fresh process (ours re-runs
// this executable with --process-once); the programs take turns, round after
// round, so a change in machine load hits all of them alike. Wall time, CPU
// time (user + system) and peak resident memory come from wait4. Every
// program is also run doing nothing but starting (loading its libraries,
// starting libvips), so the ratios are given for whole runs and for the work
// alone. Google Benchmark then times our calls inside one process.
//
//   scripts/bench media_processor [--rounds=N] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/LibraryPaths.h"
#include "media/MediaProcessor.h"
#include "media/VipsHandles.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace stowlet;

namespace {

constexpr const char* kItemID = "BENCH";

struct Fixture {
  fs::path folder;
  fs::path library;
  fs::path photo;  // 6000 × 4000 JPEG
  fs::path video;  // 1920 × 1080 H.264, 4 s
  std::string self;
};
Fixture fixture;

struct Run {
  double wallMs;
  double cpuMs;
  double peakMiB;
};

struct Program {
  std::string name;
  std::vector<std::string> arguments;
  std::vector<Run> runs;
};

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

Run runChild(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + arguments[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments[0] + " failed");
  }
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return Run{wall * 1000, ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_maxrss / 1024.0};
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

Run medians(const Program& program) {
  std::vector<double> wall, cpu, peak;
  for (const Run& run : program.runs) {
    wall.push_back(run.wallMs);
    cpu.push_back(run.cpuMs);
    peak.push_back(run.peakMiB);
  }
  return Run{median(wall), median(cpu), median(peak)};
}

void printComparison(const Program& ours, const Program& oursStart, const Program& reference,
                     const Program& referenceStart, double goal) {
  const Run a = medians(ours), a0 = medians(oursStart);
  const Run b = medians(reference), b0 = medians(referenceStart);
  std::printf("\n%s against %s", ours.name.c_str(), reference.name.c_str());
  if (goal > 0) std::printf(" (goal: at most %.2f times)", goal);
  std::printf("\n");
  auto line = [](const char* label, const Run& x, const Run& y) {
    std::printf(
        "  %-10s wall %7.1f / %7.1f ms = %.2f   cpu %7.1f / %7.1f ms = %.2f   "
        "peak %6.1f / %6.1f MiB = %.2f\n",
        label, x.wallMs, y.wallMs, x.wallMs / y.wallMs, x.cpuMs, y.cpuMs, x.cpuMs / y.cpuMs,
        x.peakMiB, y.peakMiB, x.peakMiB / y.peakMiB);
  };
  line("whole run", a, b);
  line("work alone", Run{a.wallMs - a0.wallMs, a.cpuMs - a0.cpuMs, a.peakMiB - a0.peakMiB},
       Run{b.wallMs - b0.wallMs, b.cpuMs - b0.cpuMs, b.peakMiB - b0.peakMiB});
}

void compareWithTools(int rounds) {
  const std::string self = fixture.self, library = fixture.library.string();
  std::vector<Program> programs = {
      {"ours, start only", {self, "--start-only"}, {}},
      {"process photo", {self, "--process-once", "image", library}, {}},
      {"process video", {self, "--process-once", "video", library}, {}},
      {"vipsthumbnail, start only", {"vipsthumbnail", "--version"}, {}},
      {"vipsthumbnail",
       {"vipsthumbnail", fixture.photo.string(), "--size", "800", "-o",
        (fixture.folder / "vipsthumbnail.jpg").string() + "[Q=82,strip]"},
       {}},
      {"convert, start only", {"convert", "-version"}, {}},
      {"convert -thumbnail",
       {"convert", fixture.photo.string(), "-thumbnail", "800x800", "-quality", "82",
        (fixture.folder / "convert.jpg").string()},
       {}},
      {"ffmpeg, start only", {"ffmpeg", "-version"}, {}},
      // The same frame fitted into 800 × 800, as the poster is.
      {"ffmpeg poster",
       {"ffmpeg", "-v", "error", "-y", "-ss", "0.1", "-i", fixture.video.string(), "-frames:v", "1",
        "-vf", "scale=800:800:force_original_aspect_ratio=decrease", "-q:v", "3",
        (fixture.folder / "ffmpeg.jpg").string()},
       {}},
  };
  for (Program& program : programs) runChild(program.arguments);  // warm the page cache
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "\rround %d of %d", round + 1, rounds);
    for (Program& program : programs) program.runs.push_back(runChild(program.arguments));
  }
  std::fprintf(stderr, "\n");
  std::printf(
      "Medians of %d rounds of separate processes, ours / reference. The work alone is\n"
      "a run less the same program's start-up.\n",
      rounds);
  for (const Program& program : programs) {
    const Run m = medians(program);
    std::printf("  %-26s wall %7.1f ms   cpu %7.1f ms   peak %6.1f MiB\n", program.name.c_str(),
                m.wallMs, m.cpuMs, m.peakMiB);
  }
  auto find = [&](const std::string& name) -> const Program& {
    return *std::find_if(programs.begin(), programs.end(),
                         [&](const Program& p) { return p.name == name; });
  };
  printComparison(find("process photo"), find("ours, start only"), find("vipsthumbnail"),
                  find("vipsthumbnail, start only"), 1.15);
  printComparison(find("process photo"), find("ours, start only"), find("convert -thumbnail"),
                  find("convert, start only"), 0);
  printComparison(find("process video"), find("ours, start only"), find("ffmpeg poster"),
                  find("ffmpeg, start only"), 1.2);
  std::printf("\n");
}

Attachment original(MediaKind kind) {
  Attachment attachment;
  const bool video = kind == MediaKind::video;
  attachment.id = video ? "VIDEO" : "PHOTO";
  attachment.kind = kind;
  attachment.path = "originals/" + std::string(kItemID) + (video ? "/clip.mp4" : "/photo.jpg");
  return attachment;
}

void processInProcess(benchmark::State& state, MediaKind kind) {
  LibraryPaths paths(fixture.library);
  MediaProcessor processor;
  const Attachment attachment = original(kind);
  for (auto _ : state) {
    const Attachment result = processor.process(attachment, kItemID, paths);
    if (result.error) state.SkipWithError(result.error->c_str());
  }
}
void BM_ProcessPhotoInProcess(benchmark::State& state) {
  processInProcess(state, MediaKind::image);
}
void BM_ProcessVideoInProcess(benchmark::State& state) {
  processInProcess(state, MediaKind::video);
}
BENCHMARK(BM_ProcessPhotoInProcess)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessVideoInProcess)->Iterations(10)->Unit(benchmark::kMillisecond);

int processOnce(const std::string& kind, const fs::path& library) {
  LibraryPaths paths(library);
  const Attachment result = MediaProcessor().process(
      original(kind == "video" ? MediaKind::video : MediaKind::image), kItemID, paths);
  if (result.error) {
    std::fprintf(stderr, "%s\n", result.error->c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--process-once") return processOnce(argv[2], argv[3]);
  // What every run of ours pays before the work: libraries loaded, libvips started.
  if (argc == 2 && std::string(argv[1]) == "--start-only") return startVips() ? 0 : 1;

  int rounds = 10;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + 9));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());

  char pattern[] = "/tmp/stowlet-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  fixture.folder = pattern;
  fixture.library = fixture.folder / "Library";
  fixture.self = fs::canonical("/proc/self/exe").string();
  const fs::path originals = fixture.library / "originals" / kItemID;
  fs::create_directories(originals);
  fixture.photo = originals / "photo.jpg";
  fixture.video = originals / "clip.mp4";
  std::cerr << "Making a 6000 x 4000 JPEG and a 1920 x 1080 H.264 clip in " << fixture.folder
            << "\n";
  int status = 0;
  try {
    shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=6000x4000 -frames:v 1 -q:v 2 '" +
          fixture.photo.string() + "'");
    shell(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 4 -c:v libx264 "
        "-preset veryfast -pix_fmt yuv420p '" +
        fixture.video.string() + "'");
    compareWithTools(rounds);
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    status = 1;
  }
  fs::remove_all(fixture.folder);
  return status;
}
