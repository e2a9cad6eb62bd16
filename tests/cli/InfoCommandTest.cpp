#include <gtest/gtest.h>

#include "support/TempDir.h"

using stowlet::test::TempDir;

TEST(InfoCommandTest, PrintsRootAndVersionOrFailsWithOneSentence) {
  TempDir dir;
  const std::string stowlet = stowlet::test::builtExecutable("cli/stowlet").string();
  const std::string root = (dir / "lib").string();
  const std::string output =
      stowlet::test::runCommand("STOWLET_LIBRARY_PATH='" + root + "' " + stowlet + " info");
  EXPECT_NE(output.find("Library: " + root + "\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Schema version: 3"), std::string::npos) << output;

  stowlet::test::writeFile(dir / "file", "x");
  const int status = std::system(("STOWLET_LIBRARY_PATH='" + (dir / "file/lib").string() + "' " +
                                  stowlet + " info 2>" + (dir / "err").string())
                                     .c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string error = stowlet::test::readFile(dir / "err");
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
}
