// `stowlet install-host` and `stowlet refresh-host` run as real commands in a
// sandboxed home.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/TempDir.h"

namespace fs = std::filesystem;
using stowlet::test::builtExecutable;
using stowlet::test::readFile;
using stowlet::test::runCommand;
using stowlet::test::TempDir;

namespace {

class InstallHostCommandTest : public ::testing::Test {
 protected:
  std::string command(const std::string& arguments) const {
    return "HOME='" + (dir / "home").string() + "' XDG_DATA_HOME='" + (dir / "data").string() +
           "' XDG_CONFIG_HOME='" + (dir / "config").string() + "' " +
           builtExecutable("cli/stowlet").string() + " " + arguments;
  }

  TempDir dir;
  const fs::path helper = dir / "data/Stowlet/NativeHost/stowlet-host";
  const fs::path braveManifest =
      dir / "config/BraveSoftware/Brave-Browser/NativeMessagingHosts/com.stowlet.capture.json";
};

TEST_F(InstallHostCommandTest, InstallsTheBuiltHelperAndSaysWhereTheManifestWent) {
  EXPECT_EQ(runCommand(command("install-host brave")),
            "Connected Stowlet to Brave.\n"
            "Helper: " +
                helper.string() +
                "\n"
                "Manifest: " +
                braveManifest.string() + "\n");
  EXPECT_EQ(readFile(helper), readFile(builtExecutable("host/stowlet-host")));
  EXPECT_NE(readFile(braveManifest).find("\"path\": \"" + helper.string() + "\""),
            std::string::npos);
}

TEST_F(InstallHostCommandTest, UnknownBrowserFailsWithTheInstallersSentence) {
  const std::string errors = (dir / "errors").string();
  const int status = std::system((command("install-host arc") + " 2>'" + errors + "'").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readFile(errors), "Stowlet can't connect to that browser.\n");
  EXPECT_FALSE(fs::exists(dir / "data"));
}

TEST_F(InstallHostCommandTest, RefreshRewritesStaleManifestsOnlyAfterAnInstall) {
  EXPECT_EQ(runCommand(command("refresh-host")), "Nothing to refresh.\n");
  EXPECT_FALSE(fs::exists(helper));

  runCommand(command("install-host brave"));
  EXPECT_EQ(runCommand(command("refresh-host")), "Nothing to refresh.\n");

  const std::string current = readFile(braveManifest);
  stowlet::test::writeFile(braveManifest, R"({"allowed_origins":[]})");
  EXPECT_EQ(runCommand(command("refresh-host")),
            "Refreshed the browser connection.\n"
            "Helper: " +
                helper.string() +
                "\n"
                "Manifest: " +
                braveManifest.string() + "\n");
  EXPECT_EQ(readFile(braveManifest), current);
}

}  // namespace
