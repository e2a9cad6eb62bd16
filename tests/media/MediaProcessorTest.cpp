/*
 * Runs real files of each kind through MediaProcessor and checks both the record it returns and
 * the JPEG it leaves on disk. A test makes an attachment, which also creates the original's
 * folder, writes a fixture file there, and then calls `process`. Attachments start with an old
 * error, so success must clear it and failure must replace it, while other fields are compared to
 * catch unwanted changes. A marker block in the top-left quarter of many fixtures shows how a
 * thumbnail was turned. The closing test, outside the fixture, checks that the media module is
 * loaded on request.
 */
#include "media/MediaProcessor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include "support/SampleMedia.h"
#include "support/TempDir.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace stowlet {

// GoogleTest finds this by argument-dependent lookup, so it must stand in Attachment's own
// namespace and not in the unnamed one below. It leaves out `kind`, `role`, `filename`,
// `remoteURL` and `byteCount`: two records that print alike can still be unequal in one of those.
void PrintTo(const Attachment& a, std::ostream* out) {
  // The quotes keep an empty string apart from a missing one, which prints as the bare word
  // absent.
  auto text = [](const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : std::string("absent");
  };
  *out << "{id " << a.id << ", path " << text(a.path) << ", thumbnailPath " << text(a.thumbnailPath)
       << ", " << a.width << " x " << a.height << ", duration "
       << (a.duration ? std::to_string(*a.duration) : "absent") << ", error " << text(a.error)
       << "}";
}

namespace {

using test::decodeImage;
using test::kBackgroundColour;
using test::kMarkerColour;
using test::Rgb;

// Expected alike for a record without a path, a path that leaves the library and a path with no
// file behind it.
constexpr const char* kMissing = "The managed original is missing. Restore it from a backup.";
// Goes with an unchanged size: nothing in the file was recognised, so there was no size to read.
constexpr const char* kUndecodableFormat =
    "Preview unavailable: This image format could not be decoded.";
// Goes with a new size: the header was read before decoding failed.
constexpr const char* kUndecodableData =
    "Preview unavailable: The image data could not be decoded. The original is retained.";

// Lets a failed comparison show words where the bare enum would print as a number.
std::string kindText(MediaKind kind) {
  switch (kind) {
    case MediaKind::image:
      return "image";
    case MediaKind::video:
      return "video";
    case MediaKind::gif:
      return "gif";
    case MediaKind::file:
      return "file";
  }
  // Standing after the switch, not in a `default`, this leaves compilers able to warn when a new
  // kind has no case.
  return "?";
}

// Where the marker block of a fixture should appear in a thumbnail: the
// quarter sampled at (fx, fy) is red, the three others are not.
void expectMarkerAt(const test::DecodedImage& image, double fx, double fy, const Rgb& other) {
  for (double x : {0.25, 0.75}) {
    for (double y : {0.25, 0.75}) {
      const Rgb pixel = image.atFraction(x, y);
      // Comparing doubles with == works because callers pass the literals 0.25 and 0.75, which
      // binary holds exactly. With other coordinates no quarter would count as the marker's.
      const bool marker = x == fx && y == fy;
      EXPECT_TRUE(test::near(pixel, marker ? kMarkerColour : other))
          << "at (" << x << ", " << y << ") found " << test::describe(pixel) << ", expected "
          << (marker ? "the marker" : "the background");
    }
  }
}

// Each test gets its own temporary library and item ID from a new fixture. Within a test,
// attachments share the item's thumbnail folder and are told apart by their own IDs.
class MediaProcessorTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Initialised from `dir`, which therefore has to be declared first.
  LibraryPaths paths{dir / "Library"};
  MediaProcessor processor;
  std::string itemID = makeUUID();

  // An attachment whose original is to be written at `location(attachment)`.
  Attachment attachment(MediaKind kind, const std::string& extension) {
    Attachment a;
    a.id = makeUUID();
    a.kind = kind;
    a.role = AssetRole::original;
    a.filename = "original." + extension;
    a.path = "originals/" + itemID + "/" + makeUUID() + "." + extension;
    // This and the byte count are there to be passed through. 1234 is not the fixture's real size,
    // so a processor that recounted the bytes would fail the comparisons of whole records.
    a.remoteURL = "https://media.example.com/original." + extension;
    a.byteCount = 1234;
    // An error from before, which success has to clear and failure has to overwrite.
    a.error = "An earlier failure.";
    // Needs `a.path`, set above. The folder is made here so that a test can write the original
    // straight away.
    fs::create_directories(location(a).parent_path());
    return a;
  }
  // Dereferences the optional path, so it must not be called once a test has reset it.
  fs::path location(const Attachment& a) { return paths.resolve(*a.path); }
  // The path relative to the library, as the record stores it; tests pass it to `paths.resolve` to
  // reach the file.
  std::string thumbnailPath(const Attachment& a) {
    return "thumbnails/" + itemID + "/" + a.id + ".jpg";
  }
  fs::path thumbnailFolder() { return paths.root() / "thumbnails" / itemID; }

  // The attachment as a successful run should return it.
  static test::VideoOptions clip(int width, int height, int framesPerSecond, int frames) {
    // Sets size, rate and frame count and leaves the other options at their defaults. The length
    // follows from the last two: 5 frames at 10 a second last 0.5 s.
    test::VideoOptions options;
    options.width = width;
    options.height = height;
    options.framesPerSecond = framesPerSecond;
    options.frames = frames;
    return options;
  }

  // Works on its own copy, so the caller's attachment keeps its old error for further use. It
  // leaves `duration` alone; video tests fill that in themselves.
  Attachment succeeded(Attachment a, double width, double height) {
    a.thumbnailPath = thumbnailPath(a);
    a.width = width;
    a.height = height;
    a.error.reset();
    return a;
  }
};

// Letter case makes no difference, a dot in a folder's name does not count, and a missing, empty
// or unknown extension gives a plain file.
TEST(MediaKindTest, ExtensionTablesFirstThenTheMimeRegistry) {
  const struct {
    const char* file;
    MediaKind kind;
  } cases[] = {
      {"photo.JPG", MediaKind::image},
      {"clip.WEBM", MediaKind::video},
      {"anim.gif", MediaKind::gif},
      {"ANIM.GIF", MediaKind::gif},
      {"shot.heic", MediaKind::image},
      {"icon.icns", MediaKind::image},
      {"scan.TIF", MediaKind::image},
      {"movie.mkv", MediaKind::video},
      {"old.avi", MediaKind::video},
      {"vector.svg", MediaKind::image},
      {"still.psd", MediaKind::image},
      {"clip.mpg", MediaKind::video},
      {"clip.ogv", MediaKind::video},
      {"phone.3gp", MediaKind::video},
      {"song.mp3", MediaKind::file},
      {"paper.pdf", MediaKind::file},
      {"bundle.zip", MediaKind::file},
      {"notes.txt", MediaKind::file},
      {"backup.tar.gz", MediaKind::file},
      {"README", MediaKind::file},
      {"trailing.", MediaKind::file},
      {"data.qqqzzz", MediaKind::file},
      {"/folder.mov/inside", MediaKind::file},
  };
  // An absolute right-hand side replaces the left one when paths are joined, so the last row is
  // tested as /folder.mov/inside and the others below /nonexistent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The files do not exist: the name alone decides.
    EXPECT_EQ(kindText(MediaProcessor::kind(fs::path("/nonexistent") / c.file)), kindText(c.kind));
  }
}

TEST_F(MediaProcessorTest, MissingOriginalChangesOnlyTheError) {
  Attachment noPath = attachment(MediaKind::image, "jpg");
  noPath.path.reset();
  Attachment escaping = attachment(MediaKind::image, "jpg");
  escaping.path = "originals/../../outside.jpg";
  // The escaping path leads from Library/originals two levels up to exactly this file. A valid
  // picture there means that following the path would produce a thumbnail instead of the expected
  // error.
  test::writeJPEG(dir / "outside.jpg", 64, 48);
  Attachment absent = attachment(MediaKind::video, "mp4");
  for (Attachment* a : {&noPath, &escaping, &absent}) {
    SCOPED_TRACE(a->path.value_or("(no path)"));
    // Values of an earlier run, which must come back untouched beside the new error.
    a->thumbnailPath = "thumbnails/" + itemID + "/earlier.jpg";
    a->width = 640;
    a->height = 480;
    a->duration = 3.5;
    Attachment expected = *a;
    expected.error = kMissing;
    EXPECT_EQ(processor.process(*a, itemID, paths), expected);
  }
  // The missing original has to be noticed before the item's thumbnail folder is created.
  EXPECT_FALSE(fs::exists(thumbnailFolder()));
}

TEST_F(MediaProcessorTest, JpegSizeFollowsOrientationAndThumbnailIsUpright) {
  // The first row, 4000 x 3000 with orientation 6, is shown as 3000 x 4000 and fitted by 800/4000
  // to 600 x 800. The quarter turn clockwise carries the marker from the top left to the top
  // right, (0.75, 0.25).
  const struct {
    int width, height, orientation;
    double shownWidth, shownHeight;
    int thumbWidth, thumbHeight;
    double markerX, markerY;  // quarter of the thumbnail that shows the marker
  } cases[] = {
      {4000, 3000, 6, 3000, 4000, 600, 800, 0.75, 0.25},  // quarter turn clockwise
      {400, 300, 1, 400, 300, 400, 300, 0.25, 0.25},
      {400, 300, 3, 400, 300, 400, 300, 0.75, 0.75},
      {400, 300, 8, 300, 400, 300, 400, 0.25, 0.75},
      {1600, 1200, 5, 1200, 1600, 600, 800, 0.25, 0.25},  // transposed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    Attachment a = attachment(MediaKind::image, "jpg");
    test::writeJPEG(location(a), c.width, c.height, c.orientation);
    const Attachment result = processor.process(a, itemID, paths);
    // Compares the whole record, so the fields that should pass through are checked together with
    // the new size.
    EXPECT_EQ(result, succeeded(a, c.shownWidth, c.shownHeight));
    const auto thumbnail = decodeImage(paths.resolve(thumbnailPath(a)));
    // The loader is chosen from the file's content, so this shows that a JPEG was written and not
    // merely a file named .jpg.
    EXPECT_EQ(thumbnail.loader, "VipsForeignLoadJpegFile");
    EXPECT_EQ(thumbnail.width, c.thumbWidth);
    EXPECT_EQ(thumbnail.height, c.thumbHeight);
    expectMarkerAt(thumbnail, c.markerX, c.markerY, kBackgroundColour);
  }
}

// 300 x 200 already lies within 800 x 800 and keeps its size, unlike a PDF page, which is enlarged
// to fit.
TEST_F(MediaProcessorTest, SmallPngIsNotEnlarged) {
  Attachment a = attachment(MediaKind::image, "png");
  test::writePNG(location(a), 300, 200);
  EXPECT_EQ(processor.process(a, itemID, paths), succeeded(a, 300, 200));
  const auto thumbnail = decodeImage(paths.resolve(thumbnailPath(a)));
  // The source is a PNG, so this also shows that it was converted and not copied.
  EXPECT_EQ(thumbnail.loader, "VipsForeignLoadJpegFile");
  EXPECT_EQ(thumbnail.width, 300);
  EXPECT_EQ(thumbnail.height, 200);
  expectMarkerAt(thumbnail, 0.25, 0.25, kBackgroundColour);
}

TEST_F(MediaProcessorTest, AnimatedGifShowsItsFirstFrame) {
  Attachment a = attachment(MediaKind::gif, "gif");
  // The frames are red, green and blue, so the colour tells which one was used. A height of 900
  // also shows that they were not stacked into one tall image, as libvips does when it loads
  // several pages; that would be 2700.
  test::writeAnimatedGIF(location(a), 1200, 900, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
  EXPECT_EQ(processor.process(a, itemID, paths), succeeded(a, 1200, 900));
  const auto thumbnail = decodeImage(paths.resolve(thumbnailPath(a)));
  EXPECT_EQ(thumbnail.width, 800);
  EXPECT_EQ(thumbnail.height, 600);
  // Three points along the diagonal, so a frame that is only partly red would fail.
  for (double f : {0.1, 0.5, 0.9}) {
    EXPECT_TRUE(test::near(thumbnail.atFraction(f, f), {255, 0, 0}))
        << test::describe(thumbnail.atFraction(f, f));
  }
}

TEST_F(MediaProcessorTest, GifKeptAsAVideoLoopGetsItsPosterFromTheVideo) {
  Attachment a = attachment(MediaKind::gif, "mp4");
  test::writeVideo(location(a), clip(320, 240, 10, 5));
  const Attachment result = processor.process(a, itemID, paths);
  EXPECT_EQ(result.error, std::nullopt);
  // The record stays a GIF although its file is a video.
  EXPECT_EQ(result.kind, MediaKind::gif);
  EXPECT_EQ(result.width, 320);
  EXPECT_EQ(result.height, 240);
  // The animated GIF test above expects no duration, so a value here shows that the file was read
  // as a video.
  EXPECT_TRUE(result.duration);
  const auto poster = decodeImage(paths.resolve(thumbnailPath(a)));
  EXPECT_EQ(poster.width, 320);
  EXPECT_EQ(poster.height, 240);
}

TEST_F(MediaProcessorTest, RotatedVideoReportsItsUprightSizeAndPoster) {
  const struct {
    int width, height, rotation;
    int thumbWidth, thumbHeight;
    double markerX, markerY;
  } cases[] = {
      {1920, 1080, 90, 450, 800, 0.75, 0.25},
      {320, 240, 0, 320, 240, 0.25, 0.25},
      {320, 240, 180, 320, 240, 0.75, 0.75},
      {320, 240, 270, 240, 320, 0.25, 0.75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("rotation " + std::to_string(c.rotation));
    Attachment a = attachment(MediaKind::video, "mp4");
    test::VideoOptions video = clip(c.width, c.height, 10, 5);
    video.clockwiseRotation = c.rotation;
    test::writeVideo(location(a), video);
    const Attachment result = processor.process(a, itemID, paths);
    // A quarter turn swaps the sides: 1920 x 1080 turned by 90 degrees is reported as 1080 x 1920,
    // and its poster is 1080 x 800 / 1920 = 450 wide and 800 high.
    const bool quarter = c.rotation % 180 != 0;
    Attachment expected = succeeded(a, quarter ? c.height : c.width, quarter ? c.width : c.height);
    ASSERT_TRUE(result.duration.has_value());
    EXPECT_NEAR(*result.duration, 0.5, 1e-6);
    // Copied after the tolerant check above, because comparing whole records compares doubles
    // exactly.
    expected.duration = result.duration;
    EXPECT_EQ(result, expected);
    const auto poster = decodeImage(paths.resolve(thumbnailPath(a)));
    EXPECT_EQ(poster.width, c.thumbWidth);
    EXPECT_EQ(poster.height, c.thumbHeight);
    // Stretches video levels 16 to 235 to greys 0 to 255: level 16 gives 0 and 235 gives 255.
    // Frame 1 is the right one because half of 0.5 s is capped at 0.1 s, where the second frame
    // starts at 10 frames a second.
    const int grey = static_cast<int>(std::lround((test::videoFrameLevel(1) - 16) * 255.0 / 219));
    expectMarkerAt(poster, c.markerX, c.markerY, {grey, grey, grey});
  }
}

TEST_F(MediaProcessorTest, PosterIsTheFrameShownAtHalfTheDurationCappedAtATenthOfASecond) {
  // At 100 frames a second frame n is shown from n/100 s. Half of 0.15 s is 0.075 s, within frame
  // 7; half of 600.01 s is capped at 0.1 s, the start of frame 10; half of an earlier 0.05 s is
  // 0.025 s, within frame 2.
  const struct {
    const char* name;
    int frames;  // at 100 frames a second
    // Moves the last frame far away, so a ten-minute video needs just 20 frames. That frame lasts
    // 0.01 s more, hence the expected 600.01.
    std::optional<double> lastFrameAt;
    bool statesDuration;
    // The duration the attachment already carries. It is used, and kept, when the file states
    // none.
    std::optional<double> earlierDuration;
    std::optional<double> duration;  // expected afterwards
    int frame;                       // expected poster frame
  } cases[] = {
      {"0.15 s: poster at 0.075 s", 15, std::nullopt, true, std::nullopt, 0.15, 7},
      {"10 minutes: poster at 0.1 s", 20, 600.0, true, std::nullopt, 600.01, 10},
      {"no stated duration: poster at 0.1 s", 20, std::nullopt, false, std::nullopt, std::nullopt,
       10},
      {"no stated duration, an earlier one kept: poster at half of it", 20, std::nullopt, false,
       0.05, 0.05, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::VideoOptions video = clip(64, 48, 100, c.frames);
    video.lastFrameAt = c.lastFrameAt;
    // Only Matroska can be written without a duration.
    video.container = c.statesDuration ? "mp4" : "matroska";
    video.statesDuration = c.statesDuration;
    Attachment a = attachment(MediaKind::video, c.statesDuration ? "mp4" : "mkv");
    a.duration = c.earlierDuration;
    test::writeVideo(location(a), video);
    const Attachment result = processor.process(a, itemID, paths);
    EXPECT_EQ(result.error, std::nullopt);
    // ASSERT, since the line below reads the value as soon as one is expected.
    ASSERT_EQ(result.duration.has_value(), c.duration.has_value());
    if (c.duration) {
      EXPECT_NEAR(*result.duration, *c.duration, 1e-6);
    }
    EXPECT_EQ(result.width, 64);
    EXPECT_EQ(result.height, 48);
    const auto poster = decodeImage(paths.resolve(thumbnailPath(a)));
    // Sampled in the bottom-right quarter, away from the marker, where the grey level identifies
    // the frame.
    const Rgb pixel = poster.atFraction(0.75, 0.75);
    const int expected =
        static_cast<int>(std::lround((test::videoFrameLevel(c.frame) - 16) * 255.0 / 219));
    // Neighbouring frames differ by about 14 levels.
    EXPECT_NEAR(pixel.g, expected, 5) << test::describe(pixel);
  }
}

TEST_F(MediaProcessorTest, PdfReportsTheFirstPageSizeInPointsAndFitsTheRendering) {
  // Pages are fitted into a box 600 wide and 800 high. A4 is limited by its height, 595.28 x 800 /
  // 841.89 = 565.7, rounded to 566; turned on its side it is limited by its width, 595.28 x 600 /
  // 841.89 = 424.2, rounded to 424.
  const struct {
    const char* name;
    double width, height;
    int thumbWidth, thumbHeight;
  } cases[] = {
      {"A4", 595.28, 841.89, 566, 800},
      {"A4 landscape", 841.89, 595.28, 600, 424},
      {"small square, enlarged to fit", 100, 100, 600, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Attachment a = attachment(MediaKind::file, "pdf");
    test::writePDF(location(a), c.width, c.height, 3);
    const Attachment result = processor.process(a, itemID, paths);
    // Checked field by field, because the page size is compared with a tolerance and `succeeded`
    // would demand exact numbers.
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.thumbnailPath, thumbnailPath(a));
    EXPECT_NEAR(result.width, c.width, 0.01);
    EXPECT_NEAR(result.height, c.height, 0.01);
    const auto thumbnail = decodeImage(paths.resolve(thumbnailPath(a)));
    EXPECT_EQ(thumbnail.width, c.thumbWidth);
    EXPECT_EQ(thumbnail.height, c.thumbHeight);
    EXPECT_TRUE(test::near(thumbnail.atFraction(0.25, 0.25), {0, 0, 255}));
    EXPECT_TRUE(test::near(thumbnail.atFraction(0.75, 0.75), {255, 255, 255}));
  }
}

TEST_F(MediaProcessorTest, PdfSizeAndRenderingComeFromTheMediaBoxNotTheCropBox) {
  // The crop box is the white bottom-right quarter; the media box shows the
  // blue block in its top-left quarter.
  Attachment a = attachment(MediaKind::file, "pdf");
  // PDF coordinates start at the bottom left, so heights 0 to 400 are the lower half of the page
  // and 300 to 600 the right half.
  test::writeCroppedPDF(location(a), 600, 800, {300, 0, 600, 400});
  const Attachment result = processor.process(a, itemID, paths);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.thumbnailPath, thumbnailPath(a));
  EXPECT_NEAR(result.width, 600, 0.01);
  EXPECT_NEAR(result.height, 800, 0.01);
  const auto thumbnail = decodeImage(paths.resolve(thumbnailPath(a)));
  EXPECT_EQ(thumbnail.width, 600);
  EXPECT_EQ(thumbnail.height, 800);
  // The colour is what tells the two boxes apart here: the 300 x 400 crop box, enlarged to fit,
  // would also give 600 x 800, but white.
  EXPECT_TRUE(test::near(thumbnail.atFraction(0.25, 0.25), {0, 0, 255}))
      << test::describe(thumbnail.atFraction(0.25, 0.25));
  EXPECT_TRUE(test::near(thumbnail.atFraction(0.75, 0.75), {255, 255, 255}));
}

TEST_F(MediaProcessorTest, OtherFilesGetNoThumbnailButTheFolderAndAClearedError) {
  const struct {
    const char* extension;
    std::function<void(const fs::path&)> write;
  } cases[] = {
      {"zip",
       [](const fs::path& f) {
         test::writeZip(f, {{"a.txt", "hello"}, {"b.txt", "!"}});
       }},
      {"txt", [](const fs::path& f) { test::writeFile(f, "plain text"); }},
      // Named PDF but unreadable: no page, so nothing but the error changes.
      {"pdf", [](const fs::path& f) { test::writeRandomBytes(f, 4096); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    Attachment a = attachment(MediaKind::file, c.extension);
    // Stale sizes that have to survive, as nothing in these files replaces them.
    a.width = 7;
    a.height = 9;
    c.write(location(a));
    Attachment expected = a;
    expected.error.reset();
    EXPECT_EQ(processor.process(a, itemID, paths), expected);
    // The folder is made even though no thumbnail goes into it.
    EXPECT_TRUE(fs::is_directory(thumbnailFolder()));
    EXPECT_FALSE(fs::exists(paths.resolve(thumbnailPath(a))));
  }
}

TEST_F(MediaProcessorTest, UndecodableOriginalsBecomeMessagesNotCrashes) {
  using Writer = std::function<void(const fs::path&)>;
  // The first half of the file still holds the JPEG's header, so 400 x 300 becomes known although
  // the picture is incomplete.
  const Writer truncatedJpeg = [](const fs::path& f) {
    test::writeJPEG(f, 400, 300);
    const std::string whole = test::readFile(f);
    test::writeFile(f, whole.substr(0, whole.size() / 2));
  };
  const Writer noise = [](const fs::path& f) { test::writeRandomBytes(f, 100000); };
  const struct {
    const char* name;
    MediaKind kind;
    const char* extension;
    Writer write;
    const char* error;     // exact, or empty to check the prefix only
    double width, height;  // afterwards; the attachment starts at 12 × 34
  } cases[] = {
      {"truncated JPEG", MediaKind::image, "jpg", truncatedJpeg, kUndecodableData, 400, 300},
      {"random bytes named .jpg", MediaKind::image, "jpg", noise, kUndecodableFormat, 12, 34},
      {"SVG, whose loader is not trusted with downloads", MediaKind::image, "png",
       [](const fs::path& f) {
         // A well-formed SVG under a .png name: the expected error shows that neither the content
         // nor the name gets it rendered.
         test::writeFile(f,
                         "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                         "<rect width='10' height='10' fill='red'/></svg>");
       },
       kUndecodableFormat, 12, 34},
      {"PDF given as an image", MediaKind::image, "jpg",
       [](const fs::path& f) { test::writePDF(f, 200, 200); }, kUndecodableFormat, 12, 34},
      {"empty GIF", MediaKind::gif, "gif", [](const fs::path& f) { test::writeFile(f, ""); },
       kUndecodableFormat, 12, 34},
      {"random bytes named .mp4", MediaKind::video, "mp4", noise, "", 12, 34},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Attachment a = attachment(c.kind, c.extension);
    a.width = 12;
    a.height = 34;
    // A reference from an earlier run, which a failure must not clear. No such file exists, and
    // the processor must not mind.
    a.thumbnailPath = "thumbnails/" + itemID + "/earlier.jpg";
    c.write(location(a));
    const Attachment result = processor.process(a, itemID, paths);
    ASSERT_TRUE(result.error.has_value());
    // The video row leaves the text open and asks for the prefix followed by some reason.
    if (*c.error) {
      EXPECT_EQ(*result.error, c.error);
    } else {
      EXPECT_TRUE(result.error->starts_with("Preview unavailable: ")) << *result.error;
      EXPECT_GT(result.error->size(), std::string("Preview unavailable: ").size());
    }
    // The record after failure is the original one with two changes, the error and the size. The
    // error was checked above, so it can be copied from the result.
    Attachment expected = a;
    expected.error = result.error;
    expected.width = c.width;
    expected.height = c.height;
    EXPECT_EQ(result, expected);
    EXPECT_FALSE(fs::exists(paths.resolve(thumbnailPath(a))));
  }
}

TEST_F(MediaProcessorTest, VideoThatNamesOtherFilesIsRefused) {
  // A real video outside the library that a playlist or a concatenation
  // script would pull in if such formats were opened.
  const fs::path outside = dir / "elsewhere" / "segment.mp4";
  fs::create_directories(outside.parent_path());
  // It has to be a playable video: were either script followed, the result would have a duration
  // and a width of 64, which the checks below would catch.
  test::writeVideo(outside, clip(64, 48, 10, 5));
  const struct {
    const char* name;
    const char* extension;
    std::string text;
  } cases[] = {
      {"HLS playlist", "mp4",
       "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.5,\n" + outside.string() +
           "\n#EXTINF:0.5,\nhttp://127.0.0.1:9/segment.ts\n#EXT-X-ENDLIST\n"},
      {"concatenation script", "mov", "ffconcat version 1.0\nfile '" + outside.string() + "'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Attachment a = attachment(MediaKind::video, c.extension);
    // Plain text under a video's extension, so the refusal has to come from looking at the
    // content.
    test::writeFile(location(a), c.text);
    const Attachment result = processor.process(a, itemID, paths);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_TRUE(result.error->starts_with("Preview unavailable: ")) << *result.error;
    // No duration, width or thumbnail was set beforehand, so these values also show that nothing
    // was read from the outside video.
    EXPECT_EQ(result.duration, std::nullopt);
    EXPECT_EQ(result.width, 0);
    EXPECT_EQ(result.thumbnailPath, std::nullopt);
    EXPECT_FALSE(fs::exists(paths.resolve(thumbnailPath(a))));
  }
}

TEST_F(MediaProcessorTest, ThumbnailLocationFailuresFollowTheFailureRule) {
  Attachment a = attachment(MediaKind::image, "png");
  test::writePNG(location(a), 40, 30);
  a.width = 1;
  a.height = 2;

  Attachment refused = a;
  refused.error = "Preview unavailable: Invalid managed file path.";
  // The item ID becomes part of the thumbnail's path, so one that climbs out of the folder is
  // refused before anything is written.
  EXPECT_EQ(processor.process(a, "../escape", paths), refused);

  // Here the path looks ordinary and just its target lies outside the library, so checking the
  // text alone would not find it. The `thumbnails` folder must already exist, as create_symlink
  // makes no parents.
  fs::create_symlink(dir.path(), paths.root() / "thumbnails" / "linked");
  Attachment outside = a;
  outside.error = "Preview unavailable: A managed file points outside the library.";
  EXPECT_EQ(processor.process(a, "linked", paths), outside);
  // Where the thumbnail would have landed had the link been followed.
  EXPECT_FALSE(fs::exists(dir / (a.id + ".jpg")));

  // Possible because the two calls above used other item IDs, so this item's folder has not been
  // created yet.
  test::writeFile(thumbnailFolder(), "a file where the folder should be");
  const Attachment blocked = processor.process(a, itemID, paths);
  ASSERT_TRUE(blocked.error.has_value());
  // Just the prefix is fixed, since the rest of the message is not part of the rule tested here.
  EXPECT_TRUE(blocked.error->starts_with("Preview unavailable: ")) << *blocked.error;
  Attachment expected = a;
  expected.error = blocked.error;
  EXPECT_EQ(blocked, expected);
}

TEST_F(MediaProcessorTest, FailureKeepsTheEarlierThumbnail) {
  Attachment a = attachment(MediaKind::image, "jpg");
  test::writeJPEG(location(a), 800, 600);
  const Attachment first = processor.process(a, itemID, paths);
  ASSERT_EQ(first.error, std::nullopt);
  // The bytes are kept so that the comparison at the end notices a rewritten thumbnail as well as
  // a deleted one.
  const std::string earlier = test::readFile(paths.resolve(*first.thumbnailPath));

  test::writeRandomBytes(location(a), 5000);
  // Starts from `first`, not `a`, because that record already names the thumbnail that has to be
  // kept.
  const Attachment second = processor.process(first, itemID, paths);
  EXPECT_EQ(second.error, kUndecodableFormat);
  EXPECT_EQ(second.thumbnailPath, first.thumbnailPath);
  EXPECT_EQ(test::readFile(paths.resolve(*first.thumbnailPath)), earlier);
}

TEST_F(MediaProcessorTest, ProcessingTwiceOverwritesTheSameThumbnail) {
  Attachment a = attachment(MediaKind::image, "jpg");
  test::writeJPEG(location(a), 4000, 3000, 6);
  const Attachment first = processor.process(a, itemID, paths);
  ASSERT_EQ(first.error, std::nullopt);
  const fs::path thumbnail = paths.resolve(*first.thumbnailPath);
  // Spoils the thumbnail, so a second run that found the file present and skipped its work would
  // be caught when it is decoded.
  test::writeFile(thumbnail, "not a picture any more");

  // Both starting points, the finished record and the one with the old error, must lead to the
  // same result.
  EXPECT_EQ(processor.process(first, itemID, paths), first);
  EXPECT_EQ(processor.process(a, itemID, paths), first);
  const auto decoded = decodeImage(thumbnail);
  EXPECT_EQ(decoded.width, 600);
  EXPECT_EQ(decoded.height, 800);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(thumbnailFolder())) files.push_back(entry.path());
  // Exactly one file: neither a second thumbnail nor a temporary file may remain in the folder.
  EXPECT_EQ(files, std::vector<fs::path>{thumbnail});
}

TEST_F(MediaProcessorTest, ParallelCallsAreIndependent) {
  struct Case {
    Attachment attachment;
    double width, height;
    std::optional<double> duration;
  };
  std::vector<Case> cases;
  // Three pictures, three videos and three PDFs, with sizes that depend on `i`, so a result that
  // came from another call would not match its own case.
  for (int i = 0; i < 9; ++i) {
    switch (i % 3) {
      case 0: {
        Attachment a = attachment(MediaKind::image, "jpg");
        test::writeJPEG(location(a), 640 + i, 480, 6);
        // Orientation 6 turns the picture, so the stored 640 + i x 480 is expected as 480 x 640 +
        // i.
        cases.push_back({a, 480, 640.0 + i, std::nullopt});
        break;
      }
      case 1: {
        Attachment a = attachment(MediaKind::video, "mp4");
        test::writeVideo(location(a), clip(160 + 16 * i, 120, 25, 3));
        // Three frames at 25 a second last 0.12 s.
        cases.push_back({a, 160.0 + 16 * i, 120, 0.12});
        break;
      }
      default: {
        Attachment a = attachment(MediaKind::file, "pdf");
        test::writePDF(location(a), 100 + i, 200);
        cases.push_back({a, 100.0 + i, 200, std::nullopt});
        break;
      }
    }
  }
  // Sized before the threads start: each writes its own element and the vector never has to grow
  // under them.
  std::vector<Attachment> results(cases.size());
  {
    // A jthread joins when destroyed, so the end of this block waits for the calls before the
    // results are read.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // `i` is captured by value because the loop changes it while threads run. The calls share
      // one processor and one item ID, so they also compete to create the same thumbnail folder.
      threads.emplace_back(
          [&, i] { results[i] = processor.process(cases[i].attachment, itemID, paths); });
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Attachment expected = succeeded(cases[i].attachment, cases[i].width, cases[i].height);
    if (cases[i].duration) {
      ASSERT_TRUE(results[i].duration.has_value());
      EXPECT_NEAR(*results[i].duration, *cases[i].duration, 1e-6);
      expected.duration = results[i].duration;
    }
    EXPECT_EQ(results[i], expected);
  }
}

}  // namespace
}  // namespace stowlet

namespace {

// Searches the kernel's list of files mapped into this process, which on Linux includes each
// loaded shared library with its path. If the list cannot be opened, the loop reads nothing and
// the answer is false.
bool mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// A download prepares the thumbnail's libraries while its transfer runs;
// preparing must really open the module (ctest runs each test in a process
// of its own, where nothing opened it before).
TEST(MediaProcessorPrepareTest, OpensTheMediaModuleAheadOfTheFirstOriginal) {
  // With the module already loaded, the check after `prepare` would pass whatever that call did,
  // so the test is skipped instead.
  if (mapped("stowlet-media.so")) GTEST_SKIP() << "an earlier test in this process opened it";
  stowlet::MediaProcessor::prepare(stowlet::MediaKind::video);
  // Checked straight after the call, so the module has to be loaded by the time `prepare` returns,
  // not at some later moment.
  EXPECT_TRUE(mapped("stowlet-media.so"));
  // Preparing again, as every download does, changes nothing and returns.
  stowlet::MediaProcessor::prepare(stowlet::MediaKind::image);
  EXPECT_TRUE(mapped("stowlet-media.so"));
}
