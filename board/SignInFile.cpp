/*
 * Writes a small HTML page that forwards the browser to a given address, inside a freshly made
 * folder. The constructor either leaves a complete page behind or removes the folder and throws.
 * The destructor and remove() share one cleanup that runs a single time.
 */
#include "board/SignInFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "support/FileDescriptor.h"
#include "support/StowletError.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

fs::path privateBase() {
  // The session's own folder, which only its user can enter.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
    std::error_code error;
    if (fs::is_directory(runtime, error)) return runtime;
  }
  return fs::temp_directory_path();
}

// The refresh opens the address at once; the link serves a browser that does not follow it.
std::string page(const std::string& address) {
  // The address is ours: digits and hexadecimal, nothing to escape. No
  // referrer, so the secret goes nowhere but to the board.
  return "<!doctype html>\n<meta charset=\"utf-8\">\n<meta name=\"referrer\" "
         "content=\"no-referrer\">\n<link rel=\"icon\" href=\"data:,\">\n<meta "
         "http-equiv=\"refresh\" "
         "content=\"0; url=" +
         address + "\">\n<title>Stowlet</title>\n<p><a href=\"" + address +
         "\">Open the board</a></p>\n";
}

}  // namespace

SignInFile::SignInFile(const std::string& openingAddress) {
  std::string pattern = (privateBase() / "stowlet-board-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy; folder_ is
  // then read from that copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the folder 0700.
  if (::mkdtemp(name.data()) == nullptr) {
    throw StowletError("The board could not make a private folder for its address.");
  }
  folder_ = name.data();
  file_ = folder_ / "open-board.html";
  FileDescriptor file(
      ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const std::string text = page(openingAddress);
  // A short write counts as failure, and so does a failed close, which can be where a write error
  // first shows.
  if (!file || ::write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      !file.close()) {
    // A constructor that throws never reaches its destructor, so the folder has to go here.
    remove();
    throw StowletError("The board could not write the page that opens it.");
  }
}

SignInFile::~SignInFile() {
  remove();
}

void SignInFile::remove() {
  // A second caller waits for a removal in progress, so the attempt is over when either returns.
  std::call_once(removed_, [this] {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  });
}

}  // namespace stowlet
