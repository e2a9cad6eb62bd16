#include "support/InternetDate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace stowlet;

namespace {

struct Case {
  std::string text;
  std::optional<double> seconds;
};

TEST(InternetDateTest, ReadsUTCOffsetsAndFractions) {
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-05-01T09:30:00Z", 1714555800},
      {"2024-05-01T09:30:00.250Z", 1714555800.25},
      {"2024-05-01T09:30:00.5+00:00", 1714555800.5},
      {"2024-05-01T11:30:00+02:00", 1714555800},
      {"2024-05-01T09:00:00-00:30", 1714555800},
      {"2024-02-29T23:59:59Z", 1709251199},  // a leap day
      {"2024-02-29T23:59:60Z", 1709251200},  // a leap second
      {"1969-12-31T23:59:59Z", -1},
      {"2024-05-01T00:00:00+23:59", 1714521600 - 86340},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> seconds = parseInternetDateTime(c.text);
    ASSERT_TRUE(seconds);
    EXPECT_DOUBLE_EQ(*seconds, *c.seconds);
  }
}

TEST(InternetDateTest, RefusesEverythingElse) {
  for (const char* text : {
           "",
           "2024-05-01",                 // a date alone
           "2024-05-01T09:30Z",          // no seconds
           "2024-05-01T09:30:00",        // no zone
           "2024-05-01T09:30:00 UTC",    // a zone name
           "2024-05-01T09:30:00.Z",      // a point without digits
           "2024-05-01T09:30:00+0200",   // an offset without its colon
           "2024-05-01T09:30:00+02",     // half an offset
           "2024-05-01T09:30:00+24:00",  // an offset of a day
           "2024-05-01T09:30:00+02:60",
           "2024-05-01 09:30:00Z",  // a space for the T
           "2024-05-01T09:30:00Zjunk",
           "2023-02-29T00:00:00Z",  // no leap day that year
           "2024-13-01T00:00:00Z",
           "2024-04-31T00:00:00Z",
           "2024-00-10T00:00:00Z",
           "2024-05-01T24:00:00Z",
           "2024-05-01T09:60:00Z",
           "2024-05-01T09:30:61Z",
           "+024-05-01T09:30:00Z",
           "2024-5-01T09:30:00Z",
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseInternetDateTime(text), std::nullopt);
  }
}

}  // namespace
