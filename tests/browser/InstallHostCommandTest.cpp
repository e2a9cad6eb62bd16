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

// Each test gets a new fixture and so an empty sandbox. Commands are run through a shell with the
// home, data and config directories pointed into it, and the tests then compare the printed text
// with the files left behind.
class InstallHostCommandTest : public ::testing::Test {
 protected:
  // `stowlet ARGUMENTS` in the sandbox, with `environment` (NAME='value'...)
  // as the only library choice from outside.
  std::string command(const std::string& arguments, const std::string& environment = "") const {
    // The inherited library path is removed first; an assignment in environment comes after that
    // and so still takes effect.
    return "env -u STOWLET_LIBRARY_PATH " + environment + " HOME='" + (dir / "home").string() +
           "' XDG_DATA_HOME='" + (dir / "data").string() + "' XDG_CONFIG_HOME='" +
           (dir / "config").string() + "' " + builtExecutable("cli/stowlet").string() + " " +
           arguments;
  }

  // Exit status and standard error of a command that should fail.
  std::pair<int, std::string> failure(const std::string& arguments) const {
    const std::string errors = (dir / "errors").string();
    // std::system reports only a status, so standard error goes through a file that is read back.
    // Standard output is discarded.
    const int status = std::system((command(arguments) + " >/dev/null 2>'" + errors + "'").c_str());
    return {WEXITSTATUS(status), readFile(errors)};
  }

  // Must stay declared before the paths below, which are initialised from it in order of
  // declaration.
  TempDir dir;
  const fs::path setting = dir / "data/Stowlet/NativeHost/library-path";
  const fs::path helper = dir / "data/Stowlet/NativeHost/stowlet-host";
  const fs::path braveManifest =
      dir / "config/BraveSoftware/Brave-Browser/NativeMessagingHosts/com.stowlet.capture.json";
};

TEST_F(InstallHostCommandTest, InstallsTheBuiltHelperAndSaysWhereTheManifestWent) {
  // The whole output is compared. The extension directory is a string literal macro, which the
  // compiler joins to the literals around it.
  EXPECT_EQ(runCommand(command("install-host brave")),
            "Connected Stowlet to Brave.\n"
            "Helper: " +
                helper.string() +
                "\n"
                "Manifest: " +
                braveManifest.string() +
                "\nLibrary: " + (dir / "data/Stowlet/Library.stowlet").string() +
                " (default)\n"
                "\n"
                "To load the extension in Brave:\n"
                "  1. Open brave://extensions\n"
                "  2. Turn on Developer mode\n"
                "  3. Choose Load unpacked and select " STOWLET_SOURCE_EXTENSION_DIR "\n");
  // The installed helper is a byte-for-byte copy of the built one, and the manifest must name that
  // copy.
  EXPECT_EQ(readFile(helper), readFile(builtExecutable("host/stowlet-host")));
  EXPECT_NE(readFile(braveManifest).find("\"path\": \"" + helper.string() + "\""),
            std::string::npos);
}

// Installed under a prefix, the program points at the extension installed
// beside it, and each browser at its own extensions page.
TEST_F(InstallHostCommandTest, PointsAtTheInstalledExtensionAndTheBrowsersOwnPage) {
  const fs::path prefix = dir / "prefix";
  // Lays out bin and share/stowlet/extension as an installation would, so that the copied program
  // can find the extension relative to itself.
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share/stowlet/extension");
  stowlet::test::writeFile(prefix / "share/stowlet/extension/manifest.json", "{}");
  // The helper is copied along with the program because install-host needs one to install.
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
    // Spelled out here because command runs the program from the build tree, and this test needs
    // the copy under the prefix.
    const std::string output =
        runCommand("HOME='" + (dir / "home").string() + "' XDG_DATA_HOME='" +
                   (dir / "data").string() + "' XDG_CONFIG_HOME='" + (dir / "config").string() +
                   "' '" + (prefix / "bin/stowlet").string() + "' install-host " + c.browser);
    // The newline after the page rules out a longer address that merely begins the same way.
    EXPECT_NE(output.find(std::string("  1. Open ") + c.page + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Load unpacked and select " +
                          (prefix / "share/stowlet/extension").string() + "\n"),
              std::string::npos)
        << output;
  }
}

// A browser it cannot connect to is a mistyped command line (status 2),
// answered with the five it can.
TEST_F(InstallHostCommandTest, UnknownBrowserIsAUsageErrorNamingTheFive) {
  for (const std::string arguments : {"install-host arc", "uninstall-host arc"}) {
    SCOPED_TRACE(arguments);
    const auto [status, errors] = failure(arguments);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(errors,
              "BROWSER is chrome, chromium, brave, edge or vivaldi, not arc (see `stowlet help "
              "install-host`).\n");
    EXPECT_FALSE(fs::exists(dir / "data"));
  }
}

TEST_F(InstallHostCommandTest, RefreshRewritesStaleManifestsOnlyAfterAnInstall) {
  // Three states are tried in turn: nothing installed, a current manifest, and a stale one. Only
  // the last may be rewritten.
  EXPECT_EQ(runCommand(command("refresh-host")), "Nothing to refresh.\n");
  // Refreshing must not install a helper where there was none.
  EXPECT_FALSE(fs::exists(helper));

  runCommand(command("install-host brave"));
  EXPECT_EQ(runCommand(command("refresh-host")), "Nothing to refresh.\n");

  const std::string current = readFile(braveManifest);
  // Well-formed JSON with the wrong content, so refresh has to compare what the manifest says and
  // not just whether it exists.
  stowlet::test::writeFile(braveManifest, R"({"allowed_origins":[]})");
  EXPECT_EQ(runCommand(command("refresh-host")),
            "Refreshed the browser connection.\n"
            "Helper: " +
                helper.string() +
                "\n"
                "Manifest: " +
                braveManifest.string() + "\n");
  // Back to exactly what install-host wrote.
  EXPECT_EQ(readFile(braveManifest), current);
}

TEST_F(InstallHostCommandTest, RecordsTheLibraryGivenOrSetInTheEnvironment) {
  // The space in the name checks that the path is kept whole in the output and in the settings
  // file.
  const std::string library = (dir / "chosen lib").string();
  const std::string output =
      runCommand(command("install-host chromium --library '" + library + "'"));
  EXPECT_NE(output.find("\nLibrary: " + library + " (recorded in " + setting.string() + ")\n"),
            std::string::npos)
      << output;
  // The file holds the path and one newline, nothing else.
  EXPECT_EQ(readFile(setting), library + "\n");
  // Made at once, so that a mistyped place fails here and not in the browser.
  EXPECT_TRUE(fs::is_directory(library + "/originals"));

  const std::string fromShell = (dir / "shell-lib").string();
  // A library from the environment is recorded just like one given with --library, and it replaces
  // the earlier choice.
  runCommand(command("install-host brave", "STOWLET_LIBRARY_PATH='" + fromShell + "'"));
  EXPECT_EQ(readFile(setting), fromShell + "\n");

  // Without either, an earlier choice stays and is what the helper uses.
  EXPECT_NE(runCommand(command("install-host vivaldi"))
                .find("Library: " + fromShell + " (settings file (" + setting.string() + "))"),
            std::string::npos);
  EXPECT_EQ(readFile(setting), fromShell + "\n");
}

TEST_F(InstallHostCommandTest, ALibraryThatCannotBeMadeInstallsNothing) {
  // A plain file stands where a directory is needed, so a-file/lib cannot be created under it.
  stowlet::test::writeFile(dir / "a-file", "x");
  const auto [status, errors] =
      failure("install-host chromium --library '" + (dir / "a-file/lib").string() + "'");
  EXPECT_EQ(status, 1);
  // The message has to name the place that failed; its exact wording is left open.
  EXPECT_NE(errors.find((dir / "a-file").string()), std::string::npos) << errors;
  // Neither the helper nor the setting may exist, so the library has to be made before either is
  // written.
  EXPECT_FALSE(fs::exists(helper));
  EXPECT_FALSE(fs::exists(setting));
}

// Two browsers share one helper, so the order of removal matters: it stays while another manifest
// needs it and goes with the last.
TEST_F(InstallHostCommandTest, UninstallSaysWhatItRemoved) {
  runCommand(command("install-host brave"));
  runCommand(command("install-host chromium"));
  const fs::path chromiumManifest =
      dir / "config/chromium/NativeMessagingHosts/com.stowlet.capture.json";
  EXPECT_EQ(runCommand(command("uninstall-host brave")),
            "Removed " + braveManifest.string() +
                "\nThe helper stays for the other browsers connected.\n");
  // Without a browser name, the command removes the manifest that is left and then the helper.
  EXPECT_EQ(runCommand(command("uninstall-host")),
            "Removed " + chromiumManifest.string() + "\nRemoved " + helper.string() + "\n");
  EXPECT_FALSE(fs::exists(chromiumManifest));
  EXPECT_FALSE(fs::exists(helper));
  // Running it again finds nothing and says so.
  EXPECT_EQ(runCommand(command("uninstall-host")), "Nothing to remove.\n");
}

}  // namespace
