// Videos whose frames would hold more than a job's memory are refused from
// their stream parameters, counting bytes a pixel as well as pixels; the
// same formats at ordinary sizes get posters. Decodes that run out of CPU
// time, in FFmpeg and in libvips, are stopped and say so.
#include "media/FrameBudget.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>
#include <string>

#include "media/DecodeDeadline.h"
#include "media/MediaProcessor.h"
#include "media/TimedSource.h"
#include "media/VideoFile.h"
#include "support/SampleMedia.h"
#include "support/StowletError.h"
#include "support/TempDir.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

constexpr const char* kTooLarge = "Preview unavailable: The video frames are too large to decode.";

struct Format {
  const char* name;
  const char* encoder;
  const char* pixelFormat;
};

// Eight bytes a pixel once decoded: ProRes 4444 decodes to 12 bits with
// alpha (yuva444p12le) from the encoder's 10-bit input.
constexpr Format kDeepFormats[] = {
    {"ProRes 4444, 12-bit with alpha", "prores_aw", "yuva444p10le"},
    {"PNG, 16-bit RGBA", "png", "rgba64be"},
};

// The first stream's parameters as FFmpeg states them after reading the
// file, which is what the budget is given.
struct StreamParameters {
  AVFormatContext* format = nullptr;
  explicit StreamParameters(const fs::path& file) {
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      throw std::runtime_error("cannot read " + file.string());
    }
  }
  ~StreamParameters() { avformat_close_input(&format); }
  StreamParameters(const StreamParameters&) = delete;
  StreamParameters& operator=(const StreamParameters&) = delete;
  const AVCodecParameters& operator*() const { return *format->streams[0]->codecpar; }
};

class FrameBudgetTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  LibraryPaths paths{dir / "Library"};
  MediaProcessor processor;
  std::string itemID = makeUUID();

  Attachment video(const Format& format, int width, int height) {
    Attachment a;
    a.id = makeUUID();
    a.kind = MediaKind::video;
    a.role = AssetRole::original;
    a.filename = "original.mov";
    a.path = "originals/" + itemID + "/" + makeUUID() + ".mov";
    test::writeStillVideo(paths.resolve(*a.path), format.encoder, format.pixelFormat, width, height,
                          1);
    return a;
  }
  fs::path thumbnail(const Attachment& a) {
    return paths.resolve("thumbnails/" + itemID + "/" + a.id + ".jpg");
  }
};

// 8192 x 4320 is within the pixel limit and fits at 1.5 bytes a pixel, but
// at 8 bytes two frames come to 540 MiB; such files used to peak at 863 MiB.
TEST_F(FrameBudgetTest, DeepFramesBeyondTheMemoryBudgetAreRefusedBeforeDecoding) {
  for (const Format& format : kDeepFormats) {
    SCOPED_TRACE(format.name);
    const Attachment a = video(format, 8192, 4320);
    const Attachment result = processor.process(a, itemID, paths);
    EXPECT_EQ(result.error, kTooLarge);
    EXPECT_EQ(result.width, 8192);
    EXPECT_EQ(result.height, 4320);
    EXPECT_EQ(result.thumbnailPath, std::nullopt);
    EXPECT_FALSE(fs::exists(thumbnail(a)));
  }
}

TEST_F(FrameBudgetTest, DeepFramesWithinTheBudgetGetPosters) {
  for (const Format& format : kDeepFormats) {
    SCOPED_TRACE(format.name);
    const Attachment a = video(format, 1920, 1080);
    const Attachment result = processor.process(a, itemID, paths);
    EXPECT_EQ(result.error, std::nullopt);
    ASSERT_TRUE(fs::exists(thumbnail(a)));
    const auto decoded = test::decodeImage(thumbnail(a));
    EXPECT_EQ(decoded.width, 800);
    EXPECT_EQ(decoded.height, 450);
  }
}

// What one frame takes once decoded, by format: depth, planes, chroma
// subsampling and alpha.
TEST_F(FrameBudgetTest, FrameBytesCountDepthPlanesAndAlpha) {
  const struct {
    Format format;
    std::uint64_t bytesPerFourPixels;
  } cases[] = {
      {kDeepFormats[0], 32},
      {kDeepFormats[1], 32},
      {{"PNG, 8-bit RGB", "png", "rgb24"}, 12},
      {{"ProRes 422, 10-bit", "prores_aw", "yuv422p10le"}, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format.name);
    const fs::path file = dir / (std::string(c.format.pixelFormat) + ".mov");
    test::writeStillVideo(file, c.format.encoder, c.format.pixelFormat, 64, 32, 1);
    EXPECT_EQ(FrameBudget::frameBytes(*StreamParameters(file)),
              64u * 32 * c.bytesPerFourPixels / 4);
  }
  const fs::path mpeg4 = dir / "ordinary.mp4";
  test::writeVideo(mpeg4, {});
  const StreamParameters ordinary(mpeg4);
  EXPECT_EQ(FrameBudget::frameBytes(*ordinary), 320u * 240 * 3 / 2);  // 8-bit 4:2:0
  EXPECT_TRUE(FrameBudget::allows(*ordinary));
}

// A decode given less time than it needs is stopped with the note, whether
// the time runs out while FFmpeg reads the streams or while it decodes.
TEST_F(FrameBudgetTest, VideoDecodeOutOfTimeIsStopped) {
  const fs::path file = dir / "deep.mov";
  test::writeStillVideo(file, "png", "rgba64be", 2560, 1440, 10);
  try {
    VideoFile video(file, 0.01);
    video.frameAt(0.1, 800, 800);
    ADD_FAILURE() << "a poster was made within 0.01 s of CPU";
  } catch (const StowletError& error) {
    EXPECT_STREQ(error.what(), DecodeDeadline::kStopped);
  }
  VideoFile enough(file);
  EXPECT_NO_THROW(enough.frameAt(0.1, 800, 800));
}

// A libvips decode through a timed source ends soon after its time is up:
// the refused read looks like the end of the file, and the loader fails.
TEST_F(FrameBudgetTest, ImageDecodeOutOfTimeIsStopped) {
  const fs::path file = dir / "large.jpg";
  test::writeRepeatedScanJPEG(file, 8000, 8000, 40);
  for (const double seconds : {0.01, 30.0}) {
    SCOPED_TRACE(seconds);
    const auto deadline = std::make_shared<DecodeDeadline>(seconds);
    VipsSourcePtr source = timedFileSource(file, deadline);
    ASSERT_TRUE(source);
    VipsImage* out = nullptr;
    int status = vips_thumbnail_source(source.get(), &out, 800, "option_string",
                                       "fail_on=truncated", nullptr);
    VipsImagePtr thumbnail(out);
    void* pixels = nullptr;
    std::size_t size = 0;
    if (status == 0) {
      pixels = vips_image_write_to_memory(thumbnail.get(), &size);
      status = pixels ? 0 : -1;
      g_free(pixels);
    }
    vips_error_clear();
    EXPECT_EQ(status == 0, seconds > 1);
    EXPECT_EQ(deadline->reached(), seconds < 1);
  }
}

}  // namespace
}  // namespace stowlet
