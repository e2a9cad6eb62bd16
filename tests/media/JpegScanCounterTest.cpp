// The scan count read from a JPEG's markers: real files from libvips and
// files whose markers are written by hand, fed whole and a byte at a time.
#include "media/JpegScanCounter.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <string>
#include <vector>

#include "support/SampleMedia.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

std::uint64_t countWhole(const std::string& bytes, std::uint64_t limit) {
  JpegScanCounter counter(limit);
  counter.feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return counter.scans();
}

std::uint64_t countBytewise(const std::string& bytes, std::uint64_t limit) {
  JpegScanCounter counter(limit);
  for (const char byte : bytes) {
    const auto value = static_cast<std::uint8_t>(byte);
    counter.feed(std::span(&value, 1));
  }
  return counter.scans();
}

std::string segment(int marker, const std::string& body) {
  std::string out{'\xff', static_cast<char>(marker)};
  out += static_cast<char>((body.size() + 2) >> 8);
  out += static_cast<char>((body.size() + 2) & 0xff);
  return out + body;
}

// libjpeg writes a progressive colour picture as ten scans.
std::string vipsProgressiveJpeg(const fs::path& file) {
  VipsImage* black = nullptr;
  EXPECT_EQ(vips_black(&black, 64, 48, "bands", 3, nullptr), 0);
  EXPECT_EQ(vips_jpegsave(black, file.c_str(), "interlace", TRUE, nullptr), 0);
  g_object_unref(black);
  return test::readFile(file);
}

TEST(JpegScanCounterTest, CountsTheScansOfRealFiles) {
  test::TempDir dir;
  test::writeJPEG(dir / "baseline.jpg", 64, 48);
  test::writeGreyJPEG(dir / "progressive.jpg", 64, 48, true);
  test::writeRepeatedScanJPEG(dir / "repeated.jpg", 64, 48, 250);
  const struct {
    const char* name;
    std::string bytes;
    std::uint64_t scans;
  } cases[] = {
      {"baseline from libvips", test::readFile(dir / "baseline.jpg"), 1},
      {"progressive from libvips", vipsProgressiveJpeg(dir / "interlaced.jpg"), 10},
      {"one DC scan", test::readFile(dir / "progressive.jpg"), 1},
      {"DC scan and 250 repeated scans", test::readFile(dir / "repeated.jpg"), 251},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(countWhole(c.bytes, 1000), c.scans);
    EXPECT_EQ(countBytewise(c.bytes, 1000), c.scans);
  }
}

TEST(JpegScanCounterTest, StopsOncePastTheLimit) {
  test::TempDir dir;
  test::writeRepeatedScanJPEG(dir / "repeated.jpg", 64, 48, 250);
  const std::string bytes = test::readFile(dir / "repeated.jpg");
  JpegScanCounter counter(20);
  counter.feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(counter.done());
  EXPECT_EQ(counter.scans(), 21u);
}

// Coded data may hold 0xFF 0x00 (a data byte), fill bytes and restart
// markers; none of them starts a segment, and the bytes after them are not
// read as a segment's length.
TEST(JpegScanCounterTest, MarkersInsideCodedDataAreNotSegments) {
  const std::string scanHeader = segment(0xda, std::string("\x01\x01\x00\x00\x3f\x00", 6));
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      // Unread as data, "FF 00 FF DA" would look like a scan of its own.
      {"stuffed bytes", std::string("\x12\xff\x00\xff\x00\xda\x00\x08\x34", 9)},
      {"restart markers", std::string("\x12\xff\xd0\xda\x00\x08\xff\xd1\x34", 9)},
      {"fill before a restart", std::string("\x12\xff\xff\xd3\xda\x00\x08", 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string("\xff\xd8", 2) + segment(0xdb, std::string(65, '\1')) +
                             scanHeader + c.data + scanHeader + c.data +
                             std::string("\xff\xd9", 2) + scanHeader;
    EXPECT_EQ(countWhole(file, 1000), 2u);
    EXPECT_EQ(countBytewise(file, 1000), 2u);
  }
}

}  // namespace
}  // namespace stowlet
