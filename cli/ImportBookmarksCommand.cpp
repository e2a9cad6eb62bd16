// `stowlet import-bookmarks FILE... [--browser NAME] [--folders-as-tags]`:
// queues the bookmarks of browsers' and bookmark tools' files as captures,
// without fetching anything; `stowlet process` saves them, politely.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "ErrorText.h"
#include "Formatting.h"
#include "LinkReport.h"
#include "OpenLibrary.h"
#include "ProgressLine.h"
#include "browser/NativeHostInstaller.h"
#include "support/ErrorSentence.h"
#include "transfer/BookmarkImport.h"
#include "transfer/BookmarkReader.h"

namespace fs = std::filesystem;

namespace stowlet::cli {
namespace {

// Filled by the parser through the bindings made in addImportBookmarksCommand, and read only once
// the command runs. Empty strings for browser and format mean that the option was not given.
struct ImportBookmarksOptions {
  std::vector<std::string> files;
  std::string browser;
  std::string format;
  std::vector<std::string> tags;
  bool foldersAsTags = false;
  bool json = false;
};

// Checks the arguments, then imports file after file into one library and reports the sum. Usage
// errors are thrown before the library is opened, because opening it may create one.
int runImportBookmarks(const ImportBookmarksOptions& options) {
  std::vector<fs::path> files(options.files.begin(), options.files.end());
  if (!options.browser.empty()) {
    for (fs::path& file : browserBookmarkFiles(options.browser, NativeHostInstaller::configHome()))
      files.push_back(std::move(file));
  }
  // Tested after the browser's files were added, so --browser alone is enough.
  if (files.empty()) throw UsageError("Name bookmark files, or a browser with --browser.");
  // An unknown format is refused here once, rather than failing again for every file. The names in
  // the message come from the list of readers, so a new reader shows up without a change here.
  if (!options.format.empty() && !bookmarkReader(options.format)) {
    std::string names;
    for (const BookmarkReader& reader : bookmarkReaders())
      names += (names.empty() ? "" : ", ") + std::string(reader.name);
    throw UsageError("Unknown format: " + options.format + " (one of " + names + ").");
  }
  OpenLibrary library(OpenLibrary::IfMissing::create);
  // One import object serves all the files, so its tally adds up across them.
  BookmarkImport import(library.store(),
                        {options.foldersAsTags, options.tags, options.format, 5'000});
  std::vector<std::string> problems;
  nlohmann::json fileReports = nlohmann::json::array();
  for (const fs::path& file : files) {
    ProgressLine progress("Queuing " + file.filename().string(), "bookmarks");
    // The try block covers a single file: a failure is noted and the loop goes on, leaving the
    // files after it to be imported.
    try {
      const BookmarkFileResult result = import.importFile(
          file, [&](std::size_t done, std::size_t total) { progress.update(done, total); });
      progress.finish();
      fileReports.push_back(
          {{"file", file.string()}, {"format", result.format}, {"entries", result.entries}});
      if (!options.json) {
        std::cout << "Read " << file.string() << " (" << result.format
                  << "): " << counted(static_cast<std::int64_t>(result.entries), "entry", "entries")
                  << ".\n";
      }
    } catch (const std::exception& error) {
      progress.finish();
      problems.push_back("Could not import " + file.string() + ": " + errorSentence(error));
      // A failed file still gets its entry, with "error" in place of "format" and "entries", so a
      // program can match each file to its outcome.
      fileReports.push_back({{"file", file.string()}, {"error", errorSentence(error)}});
    }
  }
  const LinkTally& tally = import.tally();
  if (options.json) {
    nlohmann::json report = tallyJSON(tally);
    report["files"] = std::move(fileReports);
    std::cout << jsonText(report) << "\n";
  } else {
    std::cout << tallySentence(tally) << "\n";
    // Merged captures count as well as added ones; when both are zero, the hint about processing
    // is left out.
    if (tally.added + tally.merged > 0) {
      std::cout << "Nothing was fetched yet: `stowlet process` saves them, a few at a time per "
                   "site.\n";
    }
  }
  // Problems go to standard error, so with --json standard output holds just the one report.
  for (const std::string& problem : problems) std::cerr << problem << "\n";
  // One unreadable file among three gives kFailed even though the other two were queued, and so
  // does a single failed entry in the tally.
  return problems.empty() && tally.failed == 0 ? kDone : kFailed;
}

}  // namespace

void addImportBookmarksCommand(CLI::App& app, Action& action) {
  // Shared with the callback, because the parser writes into these fields and the command reads
  // them after this function has returned.
  auto options = std::make_shared<ImportBookmarksOptions>();
  auto* command = app.add_subcommand(
      "import-bookmarks",
      "Queue the bookmarks of browsers and bookmark tools (HTML, Chromium's Bookmarks, CSV and "
      "JSON exports, plain lists) as captures.");
  command->group(kLibraryGroup);
  // Not marked as required, since --browser can stand in for it; runImportBookmarks makes the
  // check that needs both.
  command->add_option("FILE", options->files, "Bookmark files; the format is read from each");
  command
      ->add_option("--browser", options->browser,
                   "Also read every profile's bookmarks of chromium, chrome, brave, edge or "
                   "vivaldi (read-only; the browser may stay open)")
      ->type_name("NAME");
  command->add_option("--format", options->format, "Read the files as this format")
      ->type_name("NAME");
  command->add_flag("--folders-as-tags", options->foldersAsTags,
                    "Tag each bookmark with its folders' names instead of filing it into a "
                    "collection named by its folder path");
  // Without the limit on extra arguments, a list option would also take the words after it: in
  // "--tag news saved.html" the file would become a second tag.
  command->add_option("--tag", options->tags, "Also tag every bookmark (repeat for more)")
      ->type_name("TAG")
      ->allow_extra_args(false);
  command->add_flag("--json", options->json, "The counts as JSON");
  onChosen(command, action, [options] { return runImportBookmarks(*options); });
}

}  // namespace stowlet::cli
