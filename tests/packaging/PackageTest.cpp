// What an installation holds and how the installed programs find each other:
// `cmake --install` into a scratch prefix, and the Debian package made by
// cpack from this build, unpacked into a scratch root.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/HeldPort.h"
#include "support/SampleMedia.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace stowlet::test;

namespace {

const fs::path kBuild = builtExecutable("");

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
std::string shellQuoted(const fs::path& path) {
  return shellQuoted(path.string());
}

// The checkout this build was configured from.
fs::path sourceFolder() {
  std::ifstream cache(kBuild / "CMakeCache.txt");
  const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (std::string line; std::getline(cache, line);) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  ADD_FAILURE() << "no source folder in the cache";
  return {};
}

// Every file and link below `root`, relative to it; the extension's files
// are counted in a test of their own.
std::vector<std::string> filesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    if (entry.is_directory() || relative.find("/stowlet/extension/") != std::string::npos) continue;
    files.push_back(relative);
  }
  std::sort(files.begin(), files.end());
  return files;
}

const std::vector<std::string> kInstalled = {
    "bin/stowlet",
    "lib/systemd/user/stowlet-process.service",
    "libexec/stowlet/stowlet-board.so",
    "libexec/stowlet/stowlet-host",
    "libexec/stowlet/stowlet-media.so",
    "share/bash-completion/completions/stowlet",
    "share/doc/stowlet/README.md",
    "share/doc/stowlet/changelog.gz",
    "share/doc/stowlet/copyright",
    "share/man/man1/stowlet.1.gz",
    "share/zsh/vendor-completions/_stowlet",
};

// The extension as a browser loads it: the checkout's folder, file for file.
void expectExtension(const fs::path& share) {
  const fs::path source = sourceFolder() / "extension";
  const fs::path installed = share / "stowlet/extension";
  std::vector<std::string> expected, found;
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (entry.is_regular_file()) expected.push_back(fs::relative(entry.path(), source).string());
  }
  for (const auto& entry : fs::recursive_directory_iterator(installed)) {
    if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), installed).string());
  }
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
  EXPECT_NE(std::find(found.begin(), found.end(), "manifest.json"), found.end());
  EXPECT_EQ(readFile(installed / "manifest.json"), readFile(source / "manifest.json"));
}

// `systemd-analyze verify` of a user unit (and the drop-ins in its folder);
// as root without a user manager it needs a runtime folder of its own.
void expectVerifiedUnit(const fs::path& unit, const fs::path& runtime) {
  fs::create_directories(runtime);
  const fs::path report = runtime / "verify.txt";
  const int status = std::system(("XDG_RUNTIME_DIR=" + shellQuoted(runtime) +
                                  " systemd-analyze --user verify --man=no " + shellQuoted(unit) +
                                  " >" + shellQuoted(report) + " 2>&1")
                                     .c_str());
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Unknown keys and bad values are only warnings.
  EXPECT_EQ(readFile(report), "");
}

TEST(PackageTest, InstalledPrefixHoldsEverythingAndItsProgramsFindEachOther) {
  TempDir dir;
  const fs::path prefix = dir / "prefix dir";
  runCommand("cmake --install " + shellQuoted(kBuild) + " --prefix " + shellQuoted(prefix) +
             " >/dev/null");
  EXPECT_EQ(filesUnder(prefix), kInstalled);
  expectExtension(prefix / "share");
  EXPECT_EQ(runCommand(shellQuoted(prefix / "bin/stowlet") + " --version"), "stowlet 1.0\n");
  EXPECT_EQ(readFile(prefix / "share/bash-completion/completions/stowlet"),
            readFile(kBuild / "cli/stowlet.bash"));

  const fs::path unit = prefix / "lib/systemd/user/stowlet-process.service";
  const std::string text = readFile(unit);
  EXPECT_NE(
      text.find("\nExecStart=\"" + (prefix / "bin/stowlet").string() + "\" process --watch\n"),
      std::string::npos)
      << text;
  for (const std::string setting :
       {"Restart=on-failure", "NoNewPrivileges=yes", "PrivateTmp=yes", "ProtectSystem=strict",
        "ReadWritePaths=-%h/.local/share/Stowlet", "WantedBy=default.target"}) {
    EXPECT_NE(text.find("\n" + setting + "\n"), std::string::npos) << setting;
  }

  // The installed stowlet ships the installed helper, and names its unit by
  // path, since systemd does not look in this prefix.
  std::string session = "env -i HOME=" + shellQuoted(dir / "home") +
                        " XDG_RUNTIME_DIR=" + shellQuoted(dir / "run") +
                        " PATH=" + shellQuoted((dir / "bin").string() + ":/usr/bin:/bin") + " ";
  // A sanitizer build's settings stay, as for every other process a test starts.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name))
      session += std::string(name) + "=" + shellQuoted(std::string(value)) + " ";
  }
  runCommand(session + shellQuoted(prefix / "bin/stowlet") + " install-host chromium >/dev/null");
  EXPECT_EQ(readFile(dir / "home/.local/share/Stowlet/NativeHost/stowlet-host"),
            readFile(prefix / "libexec/stowlet/stowlet-host"));

  // The installed stowlet opens the media module of its own prefix: an
  // imported picture gets its thumbnail.
  writeJPEG(dir / "picture.jpg", 40, 30);
  runCommand(session + "STOWLET_LIBRARY_PATH=" + shellQuoted(dir / "library") + " " +
             shellQuoted(prefix / "bin/stowlet") + " import " + shellQuoted(dir / "picture.jpg") +
             " >/dev/null");
  EXPECT_EQ(filesUnder(dir / "library/thumbnails").size(), 1u);

  // And the board's module: its server is what finds the port taken.
  {
    const HeldPort held;
    const std::string port = std::to_string(held.port());
    const int status =
        std::system((session + "STOWLET_LIBRARY_PATH=" + shellQuoted(dir / "library") +
                     " timeout 10 " + shellQuoted(prefix / "bin/stowlet") +
                     " serve --no-open --port " + port + " 2>" + shellQuoted(dir / "serve-errors"))
                        .c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(dir / "serve-errors"),
              "Port " + port + " is taken; choose another with --port.\n");
  }

  writeFile(dir / "bin/systemctl", "#!/bin/sh\necho \"$@\" >>" + shellQuoted(dir / "log") + "\n");
  fs::permissions(dir / "bin/systemctl", fs::perms::owner_all);
  fs::create_directories(dir / "run");
  runCommand(session + shellQuoted(prefix / "bin/stowlet") + " service enable >/dev/null");
  EXPECT_EQ(readFile(dir / "log"), "--user enable --now " + unit.string() + "\n");

  // The unit with the drop-in `service enable` wrote, as systemd reads them.
  const fs::path units = dir / "units";
  fs::create_directories(units / "stowlet-process.service.d");
  fs::copy_file(unit, units / "stowlet-process.service");
  fs::copy_file(dir / "home/.config/systemd/user/stowlet-process.service.d/library.conf",
                units / "stowlet-process.service.d/library.conf");
  expectVerifiedUnit(units / "stowlet-process.service", dir / "verify-run");
}

TEST(PackageTest, DebianPackageInstallsIntoUsrWithItsLibrariesAsDependencies) {
  TempDir dir;
  runCommand("cpack --config " + shellQuoted(kBuild / "CPackConfig.cmake") + " -B " +
             shellQuoted(dir / "out") + " >/dev/null");
  const fs::path deb = dir / "out/stowlet_1.0_amd64.deb";
  ASSERT_TRUE(fs::exists(deb));

  const auto field = [&](const std::string& name) {
    std::string value = runCommand("dpkg-deb -f " + shellQuoted(deb) + " " + name);
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  };
  EXPECT_EQ(field("Package"), "stowlet");
  EXPECT_EQ(field("Version"), "1.0");
  EXPECT_EQ(field("Architecture"), "amd64");
  EXPECT_EQ(field("Section"), "utils");
  EXPECT_FALSE(field("Maintainer").empty());
  EXPECT_EQ(
      field("Description").rfind("personal, local archive of what you save from the web\n", 0), 0u)
      << field("Description");
  // dpkg-shlibdeps found the libraries the executables link.
  const std::string depends = field("Depends");
  for (const std::string package :
       {"libc6", "libsqlite3-0", "libcurl4", "libvips42", "libavformat59", "libicu72",
        "libpoppler-glib8", "shared-mime-info", "libtesseract5", "tesseract-ocr-eng"}) {
    EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
  }

  const fs::path root = dir / "root";
  runCommand("dpkg-deb -x " + shellQuoted(deb) + " " + shellQuoted(root));
  EXPECT_EQ(filesUnder(root / "usr"), kInstalled);
  expectExtension(root / "usr/share");
  EXPECT_NE(readFile(root / "usr/lib/systemd/user/stowlet-process.service")
                .find("\nExecStart=\"/usr/bin/stowlet\" process --watch\n"),
            std::string::npos);
  EXPECT_EQ(runCommand(shellQuoted(root / "usr/bin/stowlet") + " --version"), "stowlet 1.0\n");
  // Stripped when packed: no debugging sections in the executables or the module.
  for (const std::string program :
       {"usr/bin/stowlet", "usr/libexec/stowlet/stowlet-host",
        "usr/libexec/stowlet/stowlet-media.so", "usr/libexec/stowlet/stowlet-board.so"}) {
    EXPECT_EQ(
        runCommand("readelf -S " + shellQuoted(root / program) + " | grep -c debug_info || true"),
        "0\n")
        << program;
  }
  // Files belong to root and are readable by all; executables by all too.
  const std::string listing = runCommand("dpkg-deb -c " + shellQuoted(deb));
  EXPECT_EQ(listing.find("root/root") == std::string::npos, false);
  EXPECT_NE(listing.find("-rwxr-xr-x root/root"), std::string::npos) << listing;

  // Debian's own checker finds no error in the package. Its warnings and
  // notes (for example the missing manual page of the helper, which no
  // person runs) are printed for whoever reads the log.
  const std::string lintian =
      runCommand("lintian --tag-display-limit 0 " + shellQuoted(deb) + " 2>/dev/null || true");
  std::cout << lintian;
  EXPECT_EQ(lintian.find("E: "), std::string::npos) << lintian;
}

}  // namespace
