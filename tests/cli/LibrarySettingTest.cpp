// One library for every client: the library recorded by `stowlet install-host`
// is the one the installed helper uses when a browser starts it with nothing
// but HOME, and the one the commands use, unless STOWLET_LIBRARY_PATH says
// otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/HostProcess.h"
#include "support/RawDatabase.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace stowlet::test;
using nlohmann::json;

namespace {

// Gives each test its own home, recorded library path and way to start programs, so nothing is
// read from or written to the account that runs the tests.
class LibrarySettingTest : public ::testing::Test {
 protected:
  // Only HOME, as a desktop session might start the browser and the browser
  // the helper; XDG folders fall back to HOME's.
  std::string bare(const std::string& program) const {
    // env -i drops the caller's variables, so a STOWLET_LIBRARY_PATH or XDG folder set on the
    // developer's machine cannot change the result.
    return "env -i HOME='" + home.string() + "' PATH=/usr/bin:/bin " + program;
  }

  // Runs the installed helper on `messages` until its input ends; the bodies
  // of its answers.
  std::vector<std::string> askInstalledHelper(const std::vector<json>& messages,
                                              const std::string& environment = "") const {
    std::string input;
    for (const json& message : messages) input += frame(message.dump());
    writeFile(dir / "frames", input);
    // The extra variables stand before the helper's path because env takes NAME=value words only
    // ahead of the program. Input and output go through files, so the helper sees the end of its
    // input after the last frame.
    const std::string command =
        bare(environment + " '" + helper.string() + "' '" + kAllowedOrigin + "'") + " <'" +
        (dir / "frames").string() + "' >'" + (dir / "answers").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string output = readFile(dir / "answers");
    std::vector<std::string> answers;
    // Each answer is a four-byte length in the machine's byte order and then that many bytes: a
    // body of 5 bytes at offset 0 puts the next length at offset 9. The loop ends when fewer than
    // four bytes are left. The length is copied out with memcpy because it may lie at an unaligned
    // address.
    for (std::size_t at = 0; at + 4 <= output.size();) {
      std::uint32_t length = 0;
      std::memcpy(&length, output.data() + at, 4);
      answers.push_back(output.substr(at + 4, length));
      at += 4 + length;
    }
    return answers;
  }

  // The request id also ends the URL, so captures with different ids are different links as well.
  static json capture(const std::string& requestID) {
    return {{"action", "capture"},
            {"payload",
             {{"version", 1},
              {"requestID", requestID},
              {"url", "https://example.com/" + requestID},
              {"source", "web"}}}};
  }

  // The paths below are built from this folder and must stay declared after it, as members are
  // initialised in the order of declaration.
  TempDir dir;
  const fs::path home = dir / "home";
  const fs::path helper = home / ".local/share/Stowlet/NativeHost/stowlet-host";
  // The space in the name makes sure that the path survives the command line and the settings file
  // whole.
  const fs::path library = dir / "recorded library";
  const std::string stowlet = builtExecutable("cli/stowlet").string();
};

TEST_F(LibrarySettingTest, TheInstalledHelperStartedWithOnlyHomeUsesTheRecordedLibrary) {
  runCommand(bare(stowlet + " install-host chromium --library '" + library.string() + "'"));

  // Both messages go to one helper process, so their answers come back in the order of the
  // questions.
  const auto answers = askInstalledHelper({json{{"action", "ping"}}, capture("r-1")});
  ASSERT_EQ(answers.size(), 2u);
  // The answers keep their exact form.
  EXPECT_EQ(
      answers[0],
      R"({"ok":true,"status":{"delivered":0,"failed":0,"processing":0,"queued":0},"version":1})");
  EXPECT_EQ(
      answers[1],
      R"({"ack":"persisted","duplicateItem":false,"duplicateRequest":false,"ok":true,"requestID":"r-1","state":"queued"})");
  // group_concat joins all request ids with commas, so the comparison fails if the inbox holds any
  // row besides r-1.
  EXPECT_EQ(
      RawDatabase(library / "library.sqlite").scalar("SELECT group_concat(request_id) FROM inbox"),
      "r-1");
  // Storing in the recorded library is not enough: the default one must not even have been
  // created.
  EXPECT_FALSE(fs::exists(home / ".local/share/Stowlet/Library.stowlet"));

  // The commands read the same setting.
  const std::string info = runCommand(bare(stowlet + " info"));
  EXPECT_NE(info.find("Library: " + library.string() + "\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Library source: settings file (" +
                      (home / ".local/share/Stowlet/NativeHost/library-path").string() + ")\n"),
            std::string::npos)
      << info;
}

TEST_F(LibrarySettingTest, TheEnvironmentStillWinsOverTheSetting) {
  runCommand(bare(stowlet + " install-host chromium --library '" + library.string() + "'"));
  const fs::path other = dir / "other";
  const std::string variable = "STOWLET_LIBRARY_PATH='" + other.string() + "'";

  EXPECT_EQ(askInstalledHelper({capture("r-2")}, variable).size(), 1u);
  EXPECT_EQ(RawDatabase(other / "library.sqlite").scalar("SELECT count(*) FROM inbox"), "1");
  // The recorded library stays without a database, so neither install-host nor the helper opened
  // it on the way.
  EXPECT_FALSE(fs::exists(library / "library.sqlite"));

  const std::string info = runCommand(bare(variable + " " + stowlet + " info"));
  EXPECT_NE(info.find("Library: " + other.string() + "\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Library source: environment (STOWLET_LIBRARY_PATH)\n"), std::string::npos)
      << info;
}

TEST_F(LibrarySettingTest, WithoutASettingEveryClientUsesTheDefaultLibrary) {
  runCommand(bare(stowlet + " install-host chromium"));
  // Without --library nothing is recorded, and the absence of this file is what leads the helper
  // and the commands to the default.
  EXPECT_FALSE(fs::exists(home / ".local/share/Stowlet/NativeHost/library-path"));
  EXPECT_EQ(askInstalledHelper({capture("r-3")}).size(), 1u);
  const fs::path fallback = home / ".local/share/Stowlet/Library.stowlet";
  EXPECT_EQ(RawDatabase(fallback / "library.sqlite").scalar("SELECT count(*) FROM inbox"), "1");
  const std::string info = runCommand(bare(stowlet + " info"));
  // Both lines are matched as one string, so the source must follow directly after the library it
  // explains.
  EXPECT_NE(info.find("Library: " + fallback.string() + "\nLibrary source: default\n"),
            std::string::npos)
      << info;
}

}  // namespace
