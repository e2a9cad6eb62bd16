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
                braveManifest.string() +
                "\n"
                "\n"
                "To load the extension in Brave:\n"
                "  1. Open brave://extensions\n"
                "  2. Turn on Developer mode\n"
                "  3. Choose Load unpacked and select " STOWLET_SOURCE_EXTENSION_DIR "\n");
  EXPECT_EQ(readFile(helper), readFile(builtExecutable("host/stowlet-host")));
  EXPECT_NE(readFile(braveManifest).find("\"path\": \"" + helper.string() + "\""),
            std::string::npos);
}

// Installed under a prefix, the program points at the extension installed
// beside it, and each browser at its own extensions page.
TEST_F(InstallHostCommandTest, PointsAtTheInstalledExtensionAndTheBrowsersOwnPage) {
  const fs::path prefix = dir / "prefix";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share/stowlet/extension");
  stowlet::test::writeFile(prefix / "share/stowlet/extension/manifest.json", "{}");
  for (const char* program : {"cli/stowlet", "host/stowlet-host"}) {
    const fs::path built = builtExecutable(program);
    fs::copy_file(built, prefix / "bin" / built.filename());
  }
  const struct {
    const char* browser;
    const char* page;
  } cases[] = {{"chrome", "chrome://extensions"},
               {"chromium", "chrome://extensions"},
               {"edge", "edge://extensions"},
               {"vivaldi", "vivaldi://extensions"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.browser);
    const std::string output =
        runCommand("HOME='" + (dir / "home").string() + "' XDG_DATA_HOME='" +
                   (dir / "data").string() + "' XDG_CONFIG_HOME='" + (dir / "config").string() +
                   "' '" + (prefix / "bin/stowlet").string() + "' install-host " + c.browser);
    EXPECT_NE(output.find(std::string("  1. Open ") + c.page + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Load unpacked and select " +
                          (prefix / "share/stowlet/extension").string() + "\n"),
              std::string::npos)
        << output;
  }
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
