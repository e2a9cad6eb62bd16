// Export and file import.
//
// Export: a library of 2,000 items with one 500,000-byte original each (1 GB)
// is exported, and in the same iteration `cp -r` copies the same originals/
// folder, alternating which goes first. Counters: seconds of each and the
// export/cp ratio (goal: at most 1.2).
//
// File import: 1,000 distinct 1200x900 JPEG files are imported one by one
// into an empty library (hash, copy, insert, thumbnail, write back), as
// `stowlet import` does. Counter: files per second.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "support/Uuid.h"
#include "transfer/FileImport.h"
#include "transfer/LibraryExport.h"

namespace fs = std::filesystem;
using namespace stowlet;
using Seconds = std::chrono::duration<double>;

namespace {

constexpr int kExportItems = 2000;
constexpr std::size_t kOriginalBytes = 500'000;
constexpr int kImportFiles = 1000;

// Made by the first call and the same for the rest of the run; main removes it. mkdtemp writes the
// final name over the X's, hence the writable string.
fs::path workFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "stowlet-transfer-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return fs::path(pattern);
  }();
  return folder;
}

// Bytes that no file system can compress or share.
void writeNoise(const fs::path& file, std::size_t count, std::uint64_t seed) {
  // One word more than count / 8, so that a count not divisible by 8 is covered too: 500,000 bytes
  // take 62,501 words, of which the last is not written.
  std::vector<std::uint64_t> words(count / 8 + 1);
  // The 1 matters for the seed 0 of the first item: a state of 0 would stay 0 through the shifts
  // and xors and fill the file with zeros.
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::uint64_t& word : words) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    word = state;
  }
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(count));
}

// The library to export, built once per run.
LibraryStore& exportLibrary() {
  static LibraryStore store(workFolder() / "export-library");
  // The static initialiser runs the loop once; later calls return the filled store at once, so the
  // export benchmark does not pay for the building again.
  static const bool filled = [] {
    for (int i = 0; i < kExportItems; ++i) {
      LibraryItem item("url:https://example.com/" + std::to_string(i), SourceKind::web,
                       "Item " + std::to_string(i));
      const std::string path = "originals/" + item.id + "/" + makeUUID() + ".jpg";
      const fs::path location = store.paths().resolve(path);
      fs::create_directories(location.parent_path());
      // The item's number is the seed, so each original has its own content.
      writeNoise(location, kOriginalBytes, static_cast<std::uint64_t>(i));
      Attachment attachment(MediaKind::image, AssetRole::original, "photo.jpg", path, std::nullopt);
      // Just the path is set; this loop writes the original and no thumbnail file.
      attachment.thumbnailPath = "thumbnails/" + item.id + "/" + attachment.id + ".jpg";
      attachment.byteCount = static_cast<std::int64_t>(kOriginalBytes);
      item.attachments.push_back(attachment);
      store.persist(item, true);
    }
    return true;
  }();
  (void)filled;
  return store;
}

double timed(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

// Only the export's time goes to the benchmark as the iteration time; cp's shows up in the
// counters alone.
void BM_ExportAgainstCp(benchmark::State& state) {
  LibraryStore& store = exportLibrary();
  const fs::path originals = store.paths().root() / "originals";
  // Must not exist when cp starts, because `cp -r` into an existing folder would put the copy one
  // level deeper. That is why both targets are removed at the end of each iteration, outside the
  // timed calls.
  const fs::path cpTarget = workFolder() / "cp-copy";
  const fs::path exportTarget = workFolder() / "export";
  const std::string cp = "cp -r '" + originals.string() + "' '" + cpTarget.string() + "'";
  double cpTotal = 0, exportTotal = 0;
  int iteration = 0;
  for (auto _ : state) {
    double cpSeconds = 0, exportSeconds = 0;
    const auto runCp = [&] {
      cpSeconds = timed([&] {
        if (std::system(cp.c_str()) != 0) throw std::runtime_error("cp failed");
      });
    };
    const auto runExport = [&] {
      exportSeconds = timed([&] { LibraryExport(store).exportTo(exportTarget); });
    };
    if (iteration++ % 2 == 0) {
      runCp();
      runExport();
    } else {
      runExport();
      runCp();
    }
    state.SetIterationTime(exportSeconds);
    cpTotal += cpSeconds;
    exportTotal += exportSeconds;
    fs::remove_all(cpTarget);
    fs::remove_all(exportTarget);
  }
  state.counters["cp_s"] = cpTotal / iteration;
  state.counters["export_s"] = exportTotal / iteration;
  // A ratio of totals, not a mean of ratios: cp taking 2 s and 4 s against exports of 3 s and 3 s
  // gives 6 / 6 = 1, where the mean of 1.5 and 0.75 would be 1.125.
  state.counters["ratio"] = exportTotal / cpTotal;
}

// Distinct files that decode alike: one noisy picture, each copy with its
// own JPEG comment.
std::vector<fs::path> importFiles() {
  static const std::vector<fs::path> files = [] {
    VipsImage* noise = nullptr;
    VipsImage* picture = nullptr;
    void* buffer = nullptr;
    std::size_t size = 0;
    // The noise comes as floating point numbers, so it is cast to 8 bits before it is saved as
    // JPEG.
    if (vips_gaussnoise(&noise, 1200, 900, "mean", 128.0, "sigma", 40.0, nullptr) != 0 ||
        vips_cast_uchar(noise, &picture, nullptr) != 0 ||
        vips_jpegsave_buffer(picture, &buffer, &size, "Q", 85, nullptr) != 0) {
      throw std::runtime_error(vips_error_buffer());
    }
    // Copied, because the buffer belongs to this function and is freed on the next line.
    const std::string jpeg(static_cast<const char*>(buffer), size);
    g_free(buffer);
    g_object_unref(picture);
    g_object_unref(noise);

    const fs::path folder = workFolder() / "import-files";
    fs::create_directories(folder);
    std::vector<fs::path> result;
    for (int i = 0; i < kImportFiles; ++i) {
      const std::string comment = "photo " + std::to_string(i);
      std::string bytes = jpeg.substr(0, 2);  // start of image
      // A comment segment, put directly after the two bytes that start the image. Its length is
      // big-endian and counts its own two bytes: "photo 7" has 7 characters, so the length is 9,
      // written as 00 09.
      bytes += "\xFF\xFE";
      bytes += static_cast<char>((comment.size() + 2) >> 8);
      bytes += static_cast<char>((comment.size() + 2) & 0xFF);
      bytes += comment;
      bytes += jpeg.substr(2);
      result.push_back(folder / ("IMG_" + std::to_string(i) + ".JPG"));
      std::ofstream(result.back(), std::ios::binary) << bytes;
    }
    return result;
  }();
  return files;
}

void BM_ImportImageFiles(benchmark::State& state) {
  const std::vector<fs::path> files = importFiles();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = workFolder() / ("import-library-" + std::to_string(round++));
    // Held by pointer so that the store can be closed before its folder is deleted. Each round
    // gets a new root, as an import into a filled library would find its files already there.
    auto store = std::make_unique<LibraryStore>(root);
    state.ResumeTiming();
    for (const fs::path& file : files) {
      if (!FileImport(*store).importFile(file))
        throw std::runtime_error("a file was already there");
    }
    state.PauseTiming();
    store.reset();
    fs::remove_all(root);
    state.ResumeTiming();
  }
  // kIsRate divides by the measured time, so 1,000 files in each of 2 iterations count as 2,000
  // files over the time of both.
  state.counters["files_per_s"] = benchmark::Counter(
      static_cast<double>(files.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

}  // namespace

// An even number of iterations lets cp and the export each go first three times.
BENCHMARK(BM_ExportAgainstCp)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportImageFiles)->Iterations(2)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  // Takes the library's own flags out of argv, so whatever is left for the next check is unknown.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  // The overload with an error code does not throw, so a failed removal leaves the exit status at
  // 0.
  fs::remove_all(workFolder(), ignored);
  return 0;
}
