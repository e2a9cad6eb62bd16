// `stowlet service enable|disable|status` against a stand-in systemctl that
// records its arguments, and against the real one without a user session.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace stowlet::test;

namespace {

class ServiceCommandTest : public ::testing::Test {
 protected:
  ServiceCommandTest() {
    // Each call: its arguments one a line, then "--".
    writeFile(dir / "bin/systemctl",
              "#!/bin/sh\n"
              "for word in \"$@\"; do printf '%s\\n' \"$word\"; done >>\"$SYSTEMCTL_LOG\"\n"
              "echo -- >>\"$SYSTEMCTL_LOG\"\n"
              "exit \"${SYSTEMCTL_STATUS:-0}\"\n");
    fs::permissions(dir / "bin/systemctl", fs::perms::owner_all);
    fs::create_directories(dir / "run");
  }

  // `stowlet ARGUMENTS` in a sandboxed session whose PATH is `path`; its exit
  // status, standard output and standard error.
  struct Outcome {
    int status;
    std::string output, errors;
  };
  // `env -i` starts from an empty environment, so nothing of the tester's own session reaches
  // stowlet. `extra` comes after the fixed assignments and therefore wins over them, as
  // "XDG_RUNTIME_DIR=" does below. It goes to the shell as it stands, so values with spaces need
  // their own quotes.
  Outcome run(const std::string& arguments, const std::string& extra = "",
              const std::string& path = "") const {
    const std::string command =
        "env -i HOME='" + (dir / "home").string() + "' XDG_CONFIG_HOME='" +
        (dir / "config").string() + "' XDG_DATA_HOME='" + (dir / "data").string() +
        "' XDG_RUNTIME_DIR='" + (dir / "run").string() + "' SYSTEMCTL_LOG='" +
        (dir / "log").string() + "' PATH='" +
        (path.empty() ? (dir / "bin").string() + ":/usr/bin:/bin" : path) + "' " + extra + " " +
        builtExecutable("cli/stowlet").string() + " " + arguments + " >'" + (dir / "out").string() +
        "' 2>'" + (dir / "err").string() + "'";
    // std::system returns a wait status, from which WEXITSTATUS takes the exit code. It returns
    // only after the command ended, so both output files are complete when they are read.
    const int status = std::system(command.c_str());
    return {WEXITSTATUS(status), readFile(dir / "out"), readFile(dir / "err")};
  }

  // No log file means systemctl was not called at all, which reads as an empty string.
  std::string log() const { return fs::exists(dir / "log") ? readFile(dir / "log") : ""; }

  // Declared before the two paths below, whose initialisers use it.
  TempDir dir;
  const fs::path dropIn = dir / "config/systemd/user/stowlet-process.service.d/library.conf";
  const fs::path setting = dir / "data/Stowlet/NativeHost/library-path";
};

TEST_F(ServiceCommandTest, EnableStartsTheUnitAndLetsItWriteTheLibraryInUse) {
  const auto enabled = run("service enable");
  EXPECT_EQ(enabled.status, 0) << enabled.errors;
  // One call with four arguments: `--user enable --now stowlet-process.service`.
  EXPECT_EQ(log(), "--user\nenable\n--now\nstowlet-process.service\n--\n");
  const fs::path library = dir / "data/Stowlet/Library.stowlet";
  EXPECT_EQ(enabled.output,
            "The capture processor runs in the background and starts with each session.\n"
            "Library: " +
                library.string() + "\n");
  // Made before the sandboxed service starts, which could not make it.
  EXPECT_TRUE(fs::exists(library / "library.sqlite"));
  EXPECT_EQ(readFile(dropIn),
            "# Written by `stowlet service enable`: the library the service may write.\n"
            "[Service]\n"
            "ReadWritePaths=\"" +
                library.string() + "\"\n");
  // No library was named in the environment, so the default one is used and no choice is recorded.
  EXPECT_FALSE(fs::exists(setting));

  const auto disabled = run("service disable");
  EXPECT_EQ(disabled.status, 0) << disabled.errors;
  // The log was not removed in between, so it holds the enable call followed by the disable call.
  EXPECT_EQ(log(),
            "--user\nenable\n--now\nstowlet-process.service\n--\n"
            "--user\ndisable\n--now\nstowlet-process.service\n--\n");
  // Disabling takes away the drop-in's directory too, not only the file.
  EXPECT_FALSE(fs::exists(dropIn.parent_path()));
}

TEST_F(ServiceCommandTest, ALibraryChosenInTheShellIsRecordedAndQuotedForSystemd) {
  // The spaces, quotes and percent signs each test the quoting. In the drop-in `"` becomes `\"`
  // and `%` becomes `%%`, since systemd expands percent specifiers, while the recorded setting
  // keeps the path as it is.
  const fs::path library = dir / "my \"100%\" library";
  const auto enabled = run("service enable", "STOWLET_LIBRARY_PATH='" + library.string() + "'");
  EXPECT_EQ(enabled.status, 0) << enabled.errors;
  EXPECT_EQ(readFile(setting), library.string() + "\n");
  EXPECT_EQ(readFile(dropIn).substr(readFile(dropIn).find("ReadWritePaths=")),
            "ReadWritePaths=\"" + (dir / "my \\\"100%%\\\" library").string() + "\"\n");
}

TEST_F(ServiceCommandTest, StatusSaysInWordsThenPassesSystemctlsAnswerOn) {
  const struct {
    std::string status;
    std::string words;
  } cases[] = {
      {"0", "The background capture processor is running, and starts with each session.\n"},
      {"3",
       "The background capture processor is not running, and does not start with the session "
       "(`stowlet service enable`).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fs::remove(dir / "log");
    const auto status = run("service status", "SYSTEMCTL_STATUS=" + c.status);
    // The exit status of systemctl becomes that of stowlet.
    EXPECT_EQ(status.status, std::stoi(c.status));
    EXPECT_EQ(status.output, c.words);
    EXPECT_EQ(log(),
              "--user\nis-active\n--quiet\nstowlet-process.service\n--\n"
              "--user\nis-enabled\n--quiet\nstowlet-process.service\n--\n"
              "--user\nstatus\nstowlet-process.service\n--\n");
  }
}

TEST_F(ServiceCommandTest, FailuresAreOneSentenceAndRunNothingMore) {
  // As the whole PATH this directory offers no systemctl to find.
  fs::create_directories(dir / "empty");
  const struct {
    std::string arguments, extra, path, error;
  } cases[] = {
      {"service enable", "SYSTEMCTL_STATUS=1", "",
       "systemctl could not enable stowlet-process.service (exit status 1); nothing was left "
       "enabled.\n"},
      {"service disable", "SYSTEMCTL_STATUS=5", "",
       "systemctl could not disable stowlet-process.service (exit status 5).\n"},
      {"service enable", "", (dir / "empty").string(),
       "systemctl was not found: the background service needs systemd.\n"},
      {"service status", "XDG_RUNTIME_DIR=", "",
       "No systemd user session is running for this user: log in to a session, or keep one "
       "running with `loginctl enable-linger`.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments + " " + c.extra);
    fs::remove(dir / "log");
    const auto outcome = run(c.arguments, c.extra, c.path);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, c.error);
    // Only the cases that set SYSTEMCTL_STATUS get as far as calling systemctl. The other two must
    // stop earlier and leave no log.
    EXPECT_EQ(log().empty(), c.extra.find("SYSTEMCTL_STATUS") == std::string::npos);
  }
}

TEST_F(ServiceCommandTest, TheRealSystemctlWithoutAUserManagerFailsPlainly) {
  const auto outcome = run("service enable", "", "/usr/bin:/bin");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.errors.find("systemctl could not enable stowlet-process.service (exit status "),
            std::string::npos)
      << outcome.errors;
  EXPECT_FALSE(fs::exists(dropIn.parent_path()));
  EXPECT_FALSE(fs::exists(dir / "config/systemd/user/default.target.wants"));
}

// A failed enable leaves what it found: the drop-in and the recorded library
// as they were, and no link that would start the unit.
TEST_F(ServiceCommandTest, AFailedEnableUndoesWhatItWrote) {
  const fs::path library = dir / "chosen";
  // The round without earlier files has to come first, because the second round creates them in
  // the same directory.
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before ? "an earlier setting" : "none");
    if (before) {
      // Both texts differ from what enable would write, so finding them unchanged afterwards shows
      // that the old contents are kept and not just some file.
      writeFile(setting, "/earlier/library\n");
      writeFile(dropIn, "earlier drop-in\n");
    }
    fs::remove(dir / "log");
    // Naming a library makes enable write the setting as well as the drop-in, so there are two
    // files to undo. The disable that follows gets status 1 as well, and is expected in the log
    // all the same.
    const auto outcome =
        run("service enable", "SYSTEMCTL_STATUS=1 STOWLET_LIBRARY_PATH='" + library.string() + "'");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(fs::exists(setting), before);
    EXPECT_EQ(fs::exists(dropIn), before);
    if (before) {
      EXPECT_EQ(readFile(setting), "/earlier/library\n");
      EXPECT_EQ(readFile(dropIn), "earlier drop-in\n");
    }
    // The link systemctl may have made is taken away again.
    EXPECT_NE(log().find("--user\ndisable\nstowlet-process.service\n--\n"), std::string::npos)
        << log();
  }
}

}  // namespace
