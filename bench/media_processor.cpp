// Compares thumbnails made by MediaProcessor with the reference tools doing
// the same work, as whole processes in the same run. Ours is
// media_processor_once (one MediaProcessor::process in a fresh process);
// the references are `vipsthumbnail --size 800` for a noisy 6000 × 4000
// photo, `ffmpeg` for a video poster, and ImageMagick for scale. The two
// programs of a pair take turns round by round, their order alternating,
// so a change in machine load hits both alike; each round gives one paired
// ratio (ours / reference) of wall time, CPU time (user + system, all
// threads) and peak resident memory, all from wait4, reported as
// min / median / max. Nothing is subtracted: start-up counts on both sides.
// The test photo is made by a child run of this program, so this process
// stays small: a spawned child's peak memory starts from its parent's.
//
//   scripts/bench media_processor [--rounds=N]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kItemID = "BENCH";
constexpr int kPhotoWidth = 6000;
constexpr int kPhotoHeight = 4000;

struct Run {
  double wallMs = 0;
  double cpuMs = 0;
  double peakMiB = 0;
};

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

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  const double median =
      values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return Spread{values.front(), median, values.back()};
}

struct Pair {
  std::string title;
  std::vector<std::string> ours;
  std::vector<std::string> reference;
  double goal;  // at most this ratio; 0 for a ratio shown for scale only
  std::vector<Run> oursRuns, referenceRuns;
};

void report(const Pair& pair) {
  std::printf("\n%s\n", pair.title.c_str());
  auto column = [](const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.*field);
    return values;
  };
  auto ratios = [&](double Run::*field) {
    std::vector<double> values;
    for (std::size_t i = 0; i < pair.oursRuns.size(); ++i) {
      values.push_back(pair.oursRuns[i].*field / pair.referenceRuns[i].*field);
    }
    return spread(values);
  };
  const struct {
    const char* label;
    double Run::*field;
    const char* unit;
  } measures[] = {{"wall", &Run::wallMs, "ms"},
                  {"cpu", &Run::cpuMs, "ms"},
                  {"peak memory", &Run::peakMiB, "MiB"}};
  std::printf("  %-12s %-28s %-28s %s\n", "", "ours (min / median / max)",
              "reference (min / median / max)", "paired ratio (min / median / max)");
  for (const auto& measure : measures) {
    const Spread a = spread(column(pair.oursRuns, measure.field));
    const Spread b = spread(column(pair.referenceRuns, measure.field));
    const Spread r = ratios(measure.field);
    char ours[64], reference[64];
    std::snprintf(ours, sizeof ours, "%.1f / %.1f / %.1f %s", a.min, a.median, a.max, measure.unit);
    std::snprintf(reference, sizeof reference, "%.1f / %.1f / %.1f %s", b.min, b.median, b.max,
                  measure.unit);
    std::printf("  %-12s %-28s %-28s %.2f / %.2f / %.2f", measure.label, ours, reference, r.min,
                r.median, r.max);
    if (pair.goal > 0) std::printf("   (goal: median at most %.2f)", pair.goal);
    std::printf("\n");
  }
}

[[noreturn]] void vipsFailed(const char* what) {
  const std::string detail = vips_error_buffer();
  vips_error_clear();
  throw std::runtime_error(std::string(what) + ": " + detail);
}

// A stand-in for a camera photo: smooth colour regions and a gradient under
// fine sensor-like noise, saved as a quality-90 JPEG, so the decoder works
// as hard as on a real photo (a flat synthetic pattern compresses to almost
// nothing and decodes far faster).
void makeNoisyPhoto(const fs::path& file) {
  std::vector<VipsImage*> owned;
  auto keep = [&](VipsImage* image) {
    owned.push_back(image);
    return image;
  };
  auto noise = [&](int width, int height, double sigma, double mean) {
    VipsImage* bands[3];
    for (VipsImage*& band : bands) {
      if (vips_gaussnoise(&band, width, height, "sigma", sigma, "mean", mean, nullptr) != 0) {
        vipsFailed("gaussnoise");
      }
      keep(band);
    }
    VipsImage* joined = nullptr;
    if (vips_bandjoin(bands, &joined, 3, nullptr) != 0) vipsFailed("bandjoin");
    return keep(joined);
  };
  // Regions: coarse noise enlarged a hundredfold with a smooth kernel.
  VipsImage* coarse = noise(kPhotoWidth / 100, kPhotoHeight / 100, 50, 120);
  VipsImage* regions = nullptr;
  if (vips_resize(coarse, &regions, 100, "kernel", VIPS_KERNEL_CUBIC, nullptr) != 0) {
    vipsFailed("resize");
  }
  keep(regions);
  // A diagonal light falloff: x + y scaled into about 60 levels.
  VipsImage* xy = nullptr;
  VipsImage* sum = nullptr;
  VipsImage* gradient = nullptr;
  if (vips_xyz(&xy, kPhotoWidth, kPhotoHeight, nullptr) != 0) vipsFailed("xyz");
  keep(xy);
  VipsImage* x = nullptr;
  VipsImage* y = nullptr;
  if (vips_extract_band(xy, &x, 0, nullptr) != 0) vipsFailed("extract_band");
  keep(x);
  if (vips_extract_band(xy, &y, 1, nullptr) != 0) vipsFailed("extract_band");
  keep(y);
  if (vips_add(x, y, &sum, nullptr) != 0) vipsFailed("add");
  keep(sum);
  if (vips_linear1(sum, &gradient, 60.0 / (kPhotoWidth + kPhotoHeight), -30, nullptr) != 0) {
    vipsFailed("linear");
  }
  keep(gradient);
  VipsImage* fine = noise(kPhotoWidth, kPhotoHeight, 6, 0);
  VipsImage* lit = nullptr;
  VipsImage* photo = nullptr;
  VipsImage* pixels = nullptr;
  if (vips_add(regions, gradient, &lit, nullptr) != 0) vipsFailed("add");
  keep(lit);
  if (vips_add(lit, fine, &photo, nullptr) != 0) vipsFailed("add");
  keep(photo);
  if (vips_cast_uchar(photo, &pixels, nullptr) != 0) vipsFailed("cast");
  keep(pixels);
  pixels->Type = VIPS_INTERPRETATION_sRGB;
  if (vips_jpegsave(pixels, file.c_str(), "Q", 90, nullptr) != 0) vipsFailed("jpegsave");
  for (VipsImage* image : owned) g_object_unref(image);
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--make-photo") {
    if (VIPS_INIT(argv[0]) != 0) return 1;
    try {
      makeNoisyPhoto(argv[2]);
    } catch (const std::exception& error) {
      std::cerr << error.what() << "\n";
      return 1;
    }
    vips_shutdown();
    return 0;
  }
  int rounds = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(2, std::atoi(argv[i] + 9));
  }
  char pattern[] = "/tmp/stowlet-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path folder = pattern;
  const fs::path library = folder / "Library";
  const fs::path originals = library / "originals" / kItemID;
  fs::create_directories(originals);
  const fs::path photo = originals / "photo.jpg";
  const fs::path video = originals / "clip.mp4";
  const fs::path self = fs::canonical("/proc/self/exe");
  const std::string once = (self.parent_path() / "media_processor_once").string();
  int status = 0;
  try {
    std::cerr << "Making a noisy 6000 x 4000 photo and a 1920 x 1080 H.264 clip in " << folder
              << "\n";
    runChild({self.string(), "--make-photo", photo.string()});
    shell(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 4 -c:v libx264 "
        "-preset veryfast -pix_fmt yuv420p '" +
        video.string() + "'");
    const std::string relative = std::string("originals/") + kItemID + "/";
    std::vector<Pair> pairs = {
        {"Thumbnail of a noisy 6000 x 4000 photo (" + std::to_string(fs::file_size(photo) / 1000) +
             " kB, JPEG quality 90): ours against vipsthumbnail --size 800",
         {once, library.string(), kItemID, relative + "photo.jpg", "image"},
         {"vipsthumbnail", photo.string(), "--size", "800", "-o",
          (folder / "vipsthumbnail.jpg").string() + "[Q=82,strip]"},
         1.1,
         {},
         {}},
        {"The same photo: ours against ImageMagick convert -thumbnail 800x800 (for scale)",
         {once, library.string(), kItemID, relative + "photo.jpg", "image"},
         {"convert", photo.string(), "-thumbnail", "800x800", "-quality", "82",
          (folder / "convert.jpg").string()},
         0,
         {},
         {}},
        // The same frame fitted into 800 × 800, as the poster is.
        {"Poster of a 1920 x 1080 H.264 clip: ours against ffmpeg -ss 0.1 -frames:v 1",
         {once, library.string(), kItemID, relative + "clip.mp4", "video"},
         {"ffmpeg", "-v", "error", "-y", "-ss", "0.1", "-i", video.string(), "-frames:v", "1",
          "-vf", "scale=800:800:force_original_aspect_ratio=decrease", "-q:v", "3",
          (folder / "ffmpeg.jpg").string()},
         1.2,
         {},
         {}},
    };
    for (Pair& pair : pairs) {  // warm the page cache and the programs
      runChild(pair.ours);
      runChild(pair.reference);
    }
    for (int round = 0; round < rounds; ++round) {
      std::fprintf(stderr, "\rround %d of %d", round + 1, rounds);
      for (Pair& pair : pairs) {
        if (round % 2 == 0) {
          pair.oursRuns.push_back(runChild(pair.ours));
          pair.referenceRuns.push_back(runChild(pair.reference));
        } else {
          pair.referenceRuns.push_back(runChild(pair.reference));
          pair.oursRuns.push_back(runChild(pair.ours));
        }
      }
    }
    std::fprintf(stderr, "\n");
    std::printf("%d rounds of whole processes, taking turns; ratios are ours / reference.\n",
                rounds);
    for (const Pair& pair : pairs) report(pair);
    std::printf("\n");
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    status = 1;
  }
  fs::remove_all(folder);
  return status;
}
