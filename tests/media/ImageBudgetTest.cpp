// Hostile pictures: headers that promise far more pixels than a decoder may
// hold are refused before decoding, in process and through `stowlet import`
// as a child process whose peak memory and CPU time are measured. Pictures
// that fit, BMP files (through FFmpeg) and PNG icons inside Apple icon files
// get thumbnails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "media/MediaProcessor.h"
#include "support/RawDatabase.h"
#include "support/SampleMedia.h"
#include "support/TempDir.h"
#include "support/Uuid.h"

// POSIX leaves the declaration of this array to the program. A null pointer ends it, and
// importInChild relies on that when it copies the variables for the command.
extern char** environ;

namespace fs = std::filesystem;

namespace stowlet {
namespace {

using Writer = std::function<void(const fs::path&)>;

// Expected when the header gave a size but no thumbnail could be made, so the tests that use it
// check width and height as well.
constexpr const char* kUndecodableData =
    "Preview unavailable: The image data could not be decoded. The original is retained.";
// Expected when nothing in the file could be taken as a picture.
constexpr const char* kUndecodableFormat =
    "Preview unavailable: This image format could not be decoded.";

// A row here is used twice: by the in-process test, and by the import test, which also limits
// memory and CPU time. Both expect the stated size, kUndecodableData and no thumbnail.
struct Bomb {
  const char* name;
  const char* extension;
  Writer write;
  double width, height;  // as the header states them
};

// Each would hold from 290 MB to many gigabytes if decoded.
std::vector<Bomb> bombs() {
  // Size alone rules out the large rows: 9000 x 8000 at four bytes a pixel is 288,000,000 bytes,
  // about 275 MiB, before any working memory. 65535 is the largest side a GIF's 16-bit fields can
  // state.
  return {
      {"interlaced PNG of 40000 x 40000 (1.5 MB)", "png",
       [](const fs::path& f) { test::writeBlackPNG(f, 40000, 40000, true); }, 40000, 40000},
      {"PNG header of 1000000 x 1000000", "png",
       [](const fs::path& f) { test::writePNGHeaderOnly(f, 1000000, 1000000); }, 1000000, 1000000},
      {"RGBA PNG of 9000 x 8000, not interlaced", "png",
       [](const fs::path& f) { test::writeBlackPNG(f, 9000, 8000, false, true); }, 9000, 8000},
      {"GIF screen of 65535 x 65535", "gif",
       [](const fs::path& f) { test::writeGIFScreen(f, 65535, 65535); }, 65535, 65535},
      {"progressive JPEG of 30000 x 30000", "jpg",
       [](const fs::path& f) { test::writeGreyJPEG(f, 30000, 30000, true); }, 30000, 30000},
      {"lossless WebP header of 16383 x 16383", "webp",
       [](const fs::path& f) { test::writeLosslessWebPHeader(f, 16383, 16383); }, 16383, 16383},
      {"BMP header of 30000 x 30000", "bmp",
       [](const fs::path& f) { test::writeBMP(f, 30000, 30000, false); }, 30000, 30000},
      // Small in pixels and bytes but costly in time: one pass over every
      // block per scan.
      {"progressive JPEG of 2000 x 2000 with 1000 scans (0.2 MB)", "jpg",
       [](const fs::path& f) { test::writeRepeatedScanJPEG(f, 2000, 2000, 1000); }, 2000, 2000},
      {"progressive JPEG of 10000 x 10000 with 60 scans", "jpg",
       [](const fs::path& f) { test::writeRepeatedScanJPEG(f, 10000, 10000, 60); }, 10000, 10000},
  };
}

// A picture that must get a thumbnail. Like Bomb, its rows go through both the in-process test and
// the import test.
struct Large {
  const char* name;
  const char* extension;
  Writer write;
  double width, height;
  // The picture's size after fitting into 800 x 800 with its shape kept: 1200 x 900 shrinks by 2/3
  // to 800 x 600.
  int thumbWidth, thumbHeight;
  int level;  // the grey of every pixel
};

// Within the budget: a JPEG shrinks while it decodes, whatever its size;
// the others hold the whole picture but it fits.
std::vector<Large> largeButFine() {
  // The last row passes 40 yet has 41 scans, because writeRepeatedScanJPEG adds its repeats to a
  // first DC scan.
  return {
      {"baseline JPEG of 20000 x 20000", "jpg",
       [](const fs::path& f) { test::writeGreyJPEG(f, 20000, 20000, false); }, 20000, 20000, 800,
       800, 128},
      {"grey PNG of 8000 x 8000", "png",
       [](const fs::path& f) { test::writeBlackPNG(f, 8000, 8000, false); }, 8000, 8000, 800, 800,
       0},
      {"interlaced PNG of 1200 x 900", "png",
       [](const fs::path& f) { test::writeBlackPNG(f, 1200, 900, true); }, 1200, 900, 800, 600, 0},
      {"progressive JPEG of 1600 x 1200", "jpg",
       [](const fs::path& f) { test::writeGreyJPEG(f, 1600, 1200, true); }, 1600, 1200, 800, 600,
       128},
      {"progressive JPEG of 4000 x 3000 with 41 scans", "jpg",
       [](const fs::path& f) { test::writeRepeatedScanJPEG(f, 4000, 3000, 40); }, 4000, 3000, 800,
       600, 128},
  };
}

// GoogleTest builds a new fixture for each test, so tests share neither a library folder nor an
// item ID.
class ImageBudgetTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Built from `dir`, so it must stay declared after it: members are initialised in order of
  // declaration.
  LibraryPaths paths{dir / "Library"};
  MediaProcessor processor;
  std::string itemID = makeUUID();

  // Builds the record first and then has `write` create the file at the resolved path. The file is
  // named by a UUID of its own, not by the attachment's ID, which names the thumbnail instead.
  Attachment original(const std::string& extension, const Writer& write) {
    Attachment a;
    a.id = makeUUID();
    // The kind is set here from the extension, not by MediaProcessor::kind, so these tests do not
    // depend on its tables.
    a.kind = extension == "gif" ? MediaKind::gif : MediaKind::image;
    a.role = AssetRole::original;
    a.filename = "original." + extension;
    a.path = "originals/" + itemID + "/" + makeUUID() + "." + extension;
    write(paths.resolve(*a.path));
    return a;
  }
  // Works out where the thumbnail belongs from the IDs instead of reading `thumbnailPath`, so a
  // test can also show that no file is there when the record names none.
  fs::path thumbnail(const Attachment& a) {
    return paths.resolve("thumbnails/" + itemID + "/" + a.id + ".jpg");
  }
};

TEST_F(ImageBudgetTest, PicturesLargerThanTheDecoderMayHoldAreRefusedFromTheirHeaders) {
  for (const Bomb& bomb : bombs()) {
    SCOPED_TRACE(bomb.name);
    const Attachment a = original(bomb.extension, bomb.write);
    const Attachment result = processor.process(a, itemID, paths);
    EXPECT_EQ(result.error, kUndecodableData);
    EXPECT_EQ(result.width, bomb.width);
    EXPECT_EQ(result.height, bomb.height);
    EXPECT_EQ(result.thumbnailPath, std::nullopt);
    // Looked up on disk apart from the record: a file left behind by a refused job would not show
    // in `thumbnailPath`.
    EXPECT_FALSE(fs::exists(thumbnail(a)));
  }
}

TEST_F(ImageBudgetTest, LargePicturesWithinTheBudgetGetThumbnails) {
  for (const Large& large : largeButFine()) {
    SCOPED_TRACE(large.name);
    const Attachment a = original(large.extension, large.write);
    const Attachment result = processor.process(a, itemID, paths);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.width, large.width);
    EXPECT_EQ(result.height, large.height);
    // ASSERT, because decoding a missing file below would tell less than this failure; it ends the
    // test, so later rows do not run.
    ASSERT_TRUE(fs::exists(thumbnail(a)));
    const auto decoded = test::decodeImage(thumbnail(a));
    EXPECT_EQ(decoded.width, large.thumbWidth);
    EXPECT_EQ(decoded.height, large.thumbHeight);
    // One sample is enough for a picture of a single grey. The tolerance of 4 leaves room for the
    // rounding of JPEG coding.
    const test::Rgb centre = decoded.atFraction(0.5, 0.5);
    EXPECT_TRUE(test::near(centre, {large.level, large.level, large.level}, 4))
        << test::describe(centre);
  }
}

// The picture halves exactly, from 1600 x 1200 to 800 x 600. The marker block fills the top-left
// quarter, so one sample in it and one diagonally opposite show that real pixels were decoded.
TEST_F(ImageBudgetTest, AvifWithinTheBudgetGetsAThumbnail) {
  const Attachment a = original("avif", [](const fs::path& f) { test::writeAVIF(f, 1600, 1200); });
  const Attachment result = processor.process(a, itemID, paths);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.width, 1600);
  EXPECT_EQ(result.height, 1200);
  const auto decoded = test::decodeImage(thumbnail(a));
  EXPECT_EQ(decoded.width, 800);
  EXPECT_EQ(decoded.height, 600);
  EXPECT_TRUE(test::near(decoded.atFraction(0.25, 0.25), test::kMarkerColour));
  EXPECT_TRUE(test::near(decoded.atFraction(0.75, 0.75), test::kBackgroundColour));
}

TEST_F(ImageBudgetTest, BmpIsDecodedByFFmpegUprightAndFitted) {
  const struct {
    const char* name;
    int width, height;  // negative height: rows stored top-down
    int thumbWidth, thumbHeight;
  } cases[] = {
      {"bottom-up", 640, 480, 640, 480},
      {"top-down", 640, -480, 640, 480},
      {"larger than a thumbnail", 2000, 1000, 800, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The writer may capture `c` by reference because `original` runs it before returning.
    const Attachment a =
        original("bmp", [&](const fs::path& f) { test::writeBMP(f, c.width, c.height); });
    const Attachment result = processor.process(a, itemID, paths);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.width, c.width);
    // The sign of a BMP's height gives the row order and is not part of the size: -480 must be
    // reported as 480.
    EXPECT_EQ(result.height, std::abs(c.height));
    const auto decoded = test::decodeImage(thumbnail(a));
    EXPECT_EQ(decoded.width, c.thumbWidth);
    EXPECT_EQ(decoded.height, c.thumbHeight);
    // An upside-down picture would have its marker at (0.25, 0.75) and fail here. The sample at
    // (0.75, 0.25) below shows that the marker ends before the right half.
    EXPECT_TRUE(test::near(decoded.atFraction(0.25, 0.25), test::kMarkerColour));
    EXPECT_TRUE(test::near(decoded.atFraction(0.75, 0.75), test::kBackgroundColour));
    EXPECT_TRUE(test::near(decoded.atFraction(0.75, 0.25), test::kBackgroundColour));
  }
}

TEST_F(ImageBudgetTest, BmpWithMissingPixelsFailsWithItsStatedSize) {
  const Attachment a = original("bmp", [](const fs::path& f) {
    test::writeBMP(f, 64, 64);
    const std::string whole = test::readFile(f);
    // The first half still holds the header, so 64 x 64 can be read while rows of pixels are
    // missing. That is why the size is expected next to an error.
    test::writeFile(f, whole.substr(0, whole.size() / 2));
  });
  const Attachment result = processor.process(a, itemID, paths);
  EXPECT_EQ(result.error, kUndecodableData);
  EXPECT_EQ(result.width, 64);
  EXPECT_EQ(result.height, 64);
  EXPECT_FALSE(fs::exists(thumbnail(a)));
}

TEST_F(ImageBudgetTest, AppleIconShowsItsLargestPngIcon) {
  const Attachment a = original("icns", [](const fs::path& f) {
    // The largest icon is neither first nor last, and a non-PNG entry stands before it, so
    // choosing by position or stopping at the first unusable entry would give a size other than
    // 1024.
    test::writeIcns(f, {{"ic07", test::markedPNG(128, 128)},
                        {"is32", std::string(300, '\x11')},
                        {"ic10", test::markedPNG(1024, 1024)},
                        {"ic08", test::markedPNG(256, 256)}});
  });
  const Attachment result = processor.process(a, itemID, paths);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.width, 1024);
  EXPECT_EQ(result.height, 1024);
  const auto decoded = test::decodeImage(thumbnail(a));
  EXPECT_EQ(decoded.width, 800);
  EXPECT_EQ(decoded.height, 800);
  EXPECT_TRUE(test::near(decoded.atFraction(0.25, 0.25), test::kMarkerColour));
  EXPECT_TRUE(test::near(decoded.atFraction(0.75, 0.75), test::kBackgroundColour));
}

TEST_F(ImageBudgetTest, AppleIconWithoutPngIconsIsNotDecoded) {
  const Attachment a = original("icns", [](const fs::path& f) {
    // Both entries repeat one byte value, so neither begins with a PNG signature and no picture is
    // left to choose.
    test::writeIcns(f, {{"is32", std::string(300, '\x11')}, {"s8mk", std::string(256, '\xff')}});
  });
  EXPECT_EQ(processor.process(a, itemID, paths).error, kUndecodableFormat);
}

// One `stowlet import FILE` run as a child process.
struct ChildRun {
  // Stays -1 if the log cannot be opened, the fork fails or the wait fails, so such a run cannot
  // pass for an exit status of 0.
  int status = -1;
  // User and system time added together.
  double cpuSeconds = 0;
  double peakMiB = 0;
};

// Runs the command with its library set by an environment variable and its output and errors sent
// to `log`, waits for it, and returns what the kernel counted for that child. The folder of `log`
// must exist, since open creates just the file.
ChildRun importInChild(const fs::path& library, const fs::path& file, const fs::path& log) {
  const std::string executable = test::builtExecutable("cli/stowlet").string();
  const std::string libraryVariable = "STOWLET_LIBRARY_PATH=" + library.string();
  // Holds borrowed pointers into `environ` and `libraryVariable`; both must stay unchanged until
  // the child has called execve.
  std::vector<char*> environment;
  for (char** variable = environ; *variable; ++variable) {
    // An inherited value is left out, as with two entries of one name it would be up to the reader
    // which library the command opens.
    if (!std::string_view(*variable).starts_with("STOWLET_LIBRARY_PATH=")) {
      environment.push_back(*variable);
    }
  }
  environment.push_back(const_cast<char*>(libraryVariable.c_str()));
  environment.push_back(nullptr);
  // Filled completely before `argv` takes pointers into its strings; adding an argument later
  // could move them and leave those pointers dangling.
  std::vector<std::string> arguments = {executable, "import", file.string()};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // fork, not posix_spawn: a child that runs in this process's memory until
  // it executes the command (posix_spawn's does) reports this process's
  // peak as its own. A forked child starts from this process's present
  // resident memory instead, which stays small (see writeApart).
  ChildRun run;
  // O_CLOEXEC closes this descriptor when the command starts. The copies that dup2 makes on 1 and
  // 2 do not inherit the flag, so the command keeps just those.
  const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (output < 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(output, 1);
    ::dup2(output, 2);
    ::execve(executable.c_str(), argv.data(), environment.data());
    // Reached when execve fails. _exit skips the exit handlers and stream buffers copied from the
    // test process, and 127 is the shell's status for a command that was not found.
    _exit(127);
  }
  ::close(output);
  // Checked after the close, so the descriptor is released when the fork fails too.
  if (pid < 0) return run;
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
  // highest peak among the children waited for so far, including those of writeApart.
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  // A death by signal is put above 128, as shells do: signal 9 gives 137, which cannot be mistaken
  // for success.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Whole seconds and microseconds are summed apart: 1 s and 250,000 µs make 1.25.
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return run;
}

// The resource goal of one media job, measured on the real command.
TEST(ImageBudgetImportTest, ImportOfAnyPictureStaysWithinMemoryAndCpuBudget) {
  // Brings both tables into one shape, with `thumbnail` telling which outcome to expect.
  struct Case {
    std::string name, extension;
    Writer write;
    double width, height;
    bool thumbnail;
  };
  std::vector<Case> cases;
  for (const Bomb& bomb : bombs()) {
    cases.push_back({bomb.name, bomb.extension, bomb.write, bomb.width, bomb.height, false});
  }
  for (const Large& large : largeButFine()) {
    cases.push_back({large.name, large.extension, large.write, large.width, large.height, true});
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // A new folder for each case gives each run an empty library, hence the single row expected
    // below.
    test::TempDir dir;
    const fs::path file = dir / ("picture." + c.extension);
    c.write(file);
    const ChildRun run = importInChild(dir / "Library", file, dir / "output.txt");
    // A refused preview is not a failed import: the command must end with 0 for the bombs as well,
    // with the error kept in the item's record.
    EXPECT_EQ(run.status, 0) << test::readFile(dir / "output.txt");
    EXPECT_LT(run.peakMiB, 512.0);
    EXPECT_LT(run.cpuSeconds, 10.0);
    // In the XML report (--gtest_output=xml) for the record.
    ::testing::Test::RecordProperty(
        c.name + ": peak MiB, CPU s",
        std::to_string(run.peakMiB) + ", " + std::to_string(run.cpuSeconds));

    test::RawDatabase db(dir / "Library" / "library.sqlite");
    const auto rows = db.query(
        "SELECT json_extract(json, '$.attachments[0].width'), "
        "json_extract(json, '$.attachments[0].height'), "
        "json_extract(json, '$.attachments[0].thumbnailPath') IS NOT NULL, "
        "coalesce(json_extract(json, '$.attachments[0].error'), '') FROM items");
    ASSERT_EQ(rows.size(), 1u);
    // Goes through an integer because std::to_string on a double would give "40000.000000".
    const auto number = [](double value) { return std::to_string(static_cast<long long>(value)); };
    // Columns are joined by bars. The 9000 x 8000 PNG must read "9000|8000|0|" and the message,
    // the 8000 x 8000 one "8000|8000|1|" with nothing after it, as coalesce turns an absent error
    // into empty text.
    const std::string expected = number(c.width) + "|" + number(c.height) + "|" +
                                 (c.thumbnail ? "1|" : std::string("0|") + kUndecodableData);
    EXPECT_EQ(rows[0], expected);
  }
}

// Runs `write` in a child process, so that a fixture that takes hundreds of
// megabytes to encode leaves this process small: the command's child
// starts from this process's resident memory.
void writeApart(const std::function<void()>& write) {
  const pid_t pid = fork();
  // ASSERT macros return from the function they stand in, which is why this one returns void.
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Neither a return nor an exception may leave this block: the child would carry on with the
    // test as a second copy of the process.
    try {
      write();
      _exit(0);
    } catch (...) {
      _exit(1);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Turns a failed or killed writer into a test failure here, before a missing fixture can look
  // like a fault of the import.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Videos of 8K frames at 8 bytes a pixel, five frames each, through the
// real command: they used to peak at 600 to 860 MiB.
TEST(ImageBudgetImportTest, ImportOfDeepFrameVideoStaysWithinMemoryAndCpuBudget) {
  // One such frame takes 8192 x 4320 x 8 = 283,115,520 bytes, or 270 MiB, so holding two would
  // already pass the 512 MiB limit.
  const struct {
    const char* name;
    const char* encoder;
    const char* pixelFormat;
    int tracks;
  } cases[] = {
      {"ProRes 4444, 12-bit with alpha, 8192 x 4320", "prores_aw", "yuva444p10le", 1},
      {"PNG in MOV, 16-bit RGBA, 8192 x 4320", "png", "rgba64be", 1},
      // Reading what each track holds decodes a frame of every one.
      {"three tracks of ProRes 4444, 8192 x 4320", "prores_aw", "yuva444p10le", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path file = dir / "video.mov";
    // The child has its own copy of memory, so the finished file is all that comes back from it.
    writeApart(
        [&] { test::writeStillVideo(file, c.encoder, c.pixelFormat, 8192, 4320, 5, c.tracks); });
    const ChildRun run = importInChild(dir / "Library", file, dir / "output.txt");
    EXPECT_EQ(run.status, 0) << test::readFile(dir / "output.txt");
    EXPECT_LT(run.peakMiB, 512.0);
    EXPECT_LT(run.cpuSeconds, 10.0);
    ::testing::Test::RecordProperty(
        std::string(c.name) + ": peak MiB, CPU s",
        std::to_string(run.peakMiB) + ", " + std::to_string(run.cpuSeconds));
    test::RawDatabase db(dir / "Library" / "library.sqlite");
    // The second column asks IS NULL, the reverse of the picture test above, so here 1 means that
    // there is no thumbnail.
    const auto rows = db.query(
        "SELECT json_extract(json, '$.attachments[0].width'), "
        "json_extract(json, '$.attachments[0].thumbnailPath') IS NULL, "
        "json_extract(json, '$.attachments[0].error') FROM items");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "8192|1|Preview unavailable: The video frames are too large to decode.");
  }
}

}  // namespace
}  // namespace stowlet
