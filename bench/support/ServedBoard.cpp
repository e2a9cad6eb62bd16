/*
 * Starts the board as a child process, then learns how to reach it from what it prints: the port
 * directly, the opening address through the file it names. The constructor returns only once those
 * lines have arrived, so the address is ready to use.
 */
#include "support/ServedBoard.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace stowlet::bench {
namespace {

std::vector<std::string> boardEnvironment(const fs::path& root, const fs::path& runtime) {
  std::vector<std::string> environment;
  for (std::string& entry : environmentWith("STOWLET_LIBRARY_PATH=" + root.string())) {
    // `environmentWith` replaces one variable, so the inherited second one is filtered out here
    // before the new value is added.
    if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0) environment.push_back(std::move(entry));
  }
  environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  return environment;
}

// What follows `marker` in `text`, up to the end of its line.
std::string after(const std::string& text, const std::string& marker) {
  const std::size_t start = text.find(marker);
  if (start == std::string::npos) throw std::runtime_error("stowlet serve printed no " + marker);
  const std::size_t from = start + marker.size();
  // A quote ends the value too, because in the page the address sits inside an attribute.
  return text.substr(from, text.find_first_of("\n\"", from) - from);
}

}  // namespace

// The comma expression creates the runtime folder before the child starts.
ServedBoard::ServedBoard(const fs::path& root, const fs::path& runtime)
    : serve_({stowletExecutable().string(), "serve", "--no-open"},
             (fs::create_directories(runtime), boardEnvironment(root, runtime)),
             ChildProcess::kPipe) {
  // "The board of … is at http://127.0.0.1:PORT\nOpen it … from\nfile://PATH\n"
  const std::string printed = serve_.readLines(3);
  port_ = std::stoi(after(printed, "http://127.0.0.1:"));
  std::ifstream file(after(printed, "file://"));
  const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  address_ = after(page, "url=");
}

double ServedBoard::peakMiB() const {
  std::ifstream status("/proc/" + std::to_string(serve_.pid()) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel gives this in kB, hence the division; 0 is returned when the line cannot be read.
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

}  // namespace stowlet::bench
