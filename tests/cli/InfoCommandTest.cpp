/*
 * Runs the built stowlet program through the shell and checks which library its info command
 * settles on and how it reports it. The first test names the library in STOWLET_LIBRARY_PATH, then
 * repeats the command with a path that cannot be made. The second starts the program with nothing
 * but PATH in its environment, so the location has to come from the account's entry in a password
 * file that the test writes itself.
 */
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

  // A regular file stands where a parent folder would have to be, so file/lib cannot be made even
  // when the test runs as root.
  stowlet::test::writeFile(dir / "file", "x");
  const int status = std::system(("STOWLET_LIBRARY_PATH='" + (dir / "file/lib").string() + "' " +
                                  stowlet + " info 2>" + (dir / "err").string())
                                     .c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string error = stowlet::test::readFile(dir / "err");
  EXPECT_FALSE(error.empty());
  // The first newline must be the last character, so the message is one line. An empty message
  // would also pass here, as both sides would be npos, hence the check before.
  EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
}

// Without HOME (as a service manager or `env -i` starts it) the account's home
// comes from the password database. The test's own database, bound over
// /etc/passwd in a private mount namespace, names a home in a temporary folder.
TEST(InfoCommandTest, WithoutHomeTheAccountsHomeFromThePasswordDatabaseIsUsed) {
  if (std::system("unshare --mount --map-root-user true 2>/dev/null") != 0) {
    GTEST_SKIP() << "mount namespaces are not available here";
  }
  TempDir dir;
  const std::filesystem::path home = dir / "account home";
  std::filesystem::create_directories(home);
  // The entry has user id 0 because --map-root-user makes the caller appear as root inside the
  // namespace.
  stowlet::test::writeFile(dir / "passwd", "root:x:0:0:root:" + home.string() + ":/bin/sh\n");
  const std::string stowlet = stowlet::test::builtExecutable("cli/stowlet").string();
  // The inner shell gets the password file as $0 and the program as $1, so neither path needs
  // quoting inside the script.
  const auto bare = [&](const std::string& arguments) {
    return stowlet::test::runCommand(
        "unshare --mount --map-root-user sh -c 'mount --bind \"$0\" /etc/passwd && exec env -i "
        "PATH=/usr/bin:/bin \"$1\" " +
        arguments + "' '" + (dir / "passwd").string() + "' '" + stowlet + "' 2>&1");
  };

  const std::string info = bare("info");
  const std::filesystem::path library = home / ".local/share/Stowlet/Library.stowlet";
  EXPECT_NE(info.find("Library: " + library.string() + "\n"), std::string::npos) << info;
  EXPECT_TRUE(std::filesystem::exists(library / "library.sqlite"));

  const std::string installed = bare("install-host brave");
  EXPECT_TRUE(std::filesystem::exists(home / ".local/share/Stowlet/NativeHost/stowlet-host"))
      << installed;
  EXPECT_TRUE(std::filesystem::exists(
      home / ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts/com.stowlet.capture.json"))
      << installed;
}
