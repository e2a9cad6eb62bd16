#include "support/Base64URL.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace stowlet;

namespace {

struct Vector {
  std::string bytes;
  std::string text;
};

TEST(Base64URLTest, WritesTheKnownVectorsWithTheURLAlphabetAndNoPadding) {
  const Vector vectors[] = {
      // The RFC 4648 test vectors, padding left off.
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      // The two characters where the URL alphabet differs from the standard one.
      {"\xFB\xFF", "-_8"},
      {"\xFB\xEF\xBE", "----"},
      {"\xFF\xFF\xFF", "____"},
      {std::string("\0\0", 2), "AAA"},
      // A newest-first page cursor as listings have always handed it out.
      {R"(["newest",1712345678.25,"0F0E1D2C-3B4A-4958-8776-A5B4C3D2E1F0"])",
       "WyJuZXdlc3QiLDE3MTIzNDU2NzguMjUsIjBGMEUxRDJDLTNCNEEtNDk1OC04Nzc2LUE1QjRDM0QyRTFGMCJd"},
  };
  for (const Vector& vector : vectors) {
    SCOPED_TRACE(vector.text);
    EXPECT_EQ(base64URL(vector.bytes), vector.text);
    EXPECT_EQ(fromBase64URL(vector.text), vector.bytes);
  }
}

TEST(Base64URLTest, TheStandardFormPadsAndUsesPlusAndSlash) {
  const Vector vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xEF\xBE", "++++"},
      {"\xFF\xFF\xFF", "////"},
  };
  for (const Vector& vector : vectors) {
    SCOPED_TRACE(vector.text);
    EXPECT_EQ(base64(vector.bytes), vector.text);
  }
}

TEST(Base64URLTest, EveryByteValueAndEveryLengthRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t length = 0; length <= 70; ++length) {
    std::string bytes = all.substr(0, length);
    for (char& c : bytes) c = static_cast<char>(byte(random));
    const std::string text = base64URL(bytes);
    SCOPED_TRACE(text);
    EXPECT_EQ(text.size(), (length * 4 + 2) / 3);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(fromBase64URL(text), bytes);
  }
  EXPECT_EQ(fromBase64URL(base64URL(all)), all);
}

TEST(Base64URLTest, RefusesWhatTheEncoderNeverWrites) {
  const char* refused[] = {
      "Zg==",        // padding
      "Zm9v+/",      // the standard alphabet's two characters
      "Zm 9v",       // white space inside
      "Zm9v\n",      // a line break at the end
      "Z",           // a lone character: six bits, no whole byte
      "Zm9vY",       // the same after whole groups
      "Zh",          // bits set after the last byte ("Zg" is "f")
      "Zm9",         // likewise for two bytes ("Zm8" is "fo")
      "Zm\xC3\xA9",  // a non-ASCII character
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(fromBase64URL(text), std::nullopt);
  }
  EXPECT_EQ(fromBase64URL(std::string("Zm\0v", 4)), std::nullopt);
}

}  // namespace
