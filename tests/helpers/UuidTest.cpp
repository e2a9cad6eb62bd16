#include "support/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace stowlet;

namespace {

TEST(UuidTest, MakesDistinctVersionFourIdentifiersInTheUpperCaseForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = makeUUID();
    ASSERT_TRUE(isUUIDText(id)) << id;
    EXPECT_EQ(id[14], '4') << id;                                          // the version
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;  // the variant
    EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
}

TEST(UuidTest, TheFormIsEightFourFourFourTwelveUpperCaseHexadecimal) {
  EXPECT_TRUE(isUUIDText("0F0E1D2C-3B4A-4958-8776-A5B4C3D2E1F0"));
  EXPECT_TRUE(isUUIDText("00000000-0000-0000-0000-000000000000"));
  for (const char* text : {
           "0f0e1d2c-3b4a-4958-8776-a5b4c3d2e1f0",   // lower case
           "0F0E1D2C-3B4A-4958-8776-A5B4C3D2E1F",    // one short
           "0F0E1D2C-3B4A-4958-8776-A5B4C3D2E1F00",  // one long
           "0F0E1D2C3B4A-4958-8776-A5B4C3D2E1F0-",   // a dash moved
           "0F0E1D2C-3B4A-4958-8776-A5B4C3D2E1G0",   // not hexadecimal
           "{F0E1D2C-3B4A-4958-8776-A5B4C3D2E1F0}",
           "",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(isUUIDText(text));
  }
  // Fullwidth digits are digits to some classifiers, not to the form.
  EXPECT_FALSE(
      isUUIDText("\xEF\xBC\x90"
                 "F0E1D2C-3B4A-4958-8776-A5B4C3D2E1"));
}

}  // namespace
