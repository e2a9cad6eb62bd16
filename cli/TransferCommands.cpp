// `stowlet export DIR`, `stowlet import-export DIR` and `stowlet import PATH...`.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "database/LibraryStore.h"
#include "library/CollectionEdits.h"
#include "support/StowletError.h"
#include "transfer/ExportImport.h"
#include "transfer/FileImport.h"
#include "transfer/LibraryExport.h"

namespace fs = std::filesystem;

namespace stowlet::cli {
namespace {

// A file-system failure as one sentence: the reason, then the file.
std::string sentence(const std::exception& error) {
  // The cast finds a file-system failure behind the general type, so runImport() can pass in
  // whatever it caught; other errors keep their own text.
  const auto* failure = dynamic_cast<const fs::filesystem_error*>(&error);
  if (!failure) return error.what();
  std::string reason = failure->code().message();
  // Only an ASCII letter is raised, whatever the locale: "permission denied" becomes "Permission
  // denied", and a reason that starts with another byte stays as it is.
  if (!reason.empty() && reason.front() >= 'a' && reason.front() <= 'z') {
    reason.front() = static_cast<char>(reason.front() - 'a' + 'A');
  }
  // Some failures carry no path; the sentence then ends after the reason.
  if (failure->path1().empty()) return reason + ".";
  return reason + ": " + failure->path1().string() + ".";
}

// Runs `body`, turning a file-system failure into one sentence.
int plainly(const std::function<int()>& body) {
  // Only filesystem_error is rewritten here. A StowletError, or another exception from the body,
  // passes through unchanged to whoever runs the action.
  try {
    return body();
  } catch (const fs::filesystem_error& error) {
    throw StowletError(sentence(error));
  }
}

// count(1, "file", "files") gives "1 file"; 0 and 2 take the plural.
std::string count(std::size_t number, const char* one, const char* many) {
  return std::to_string(number) + " " + (number == 1 ? one : many);
}

int runExport(const fs::path& folder) {
  LibraryStore store(LibraryPaths::defaultRoot());
  LibraryExport(store).exportTo(folder);
  std::cout << "Exported the library to " << folder.string() << ".\n";
  return 0;
}

int runImportExport(const fs::path& folder) {
  LibraryStore store(LibraryPaths::defaultRoot());
  // Single failures come back in the result and do not stop the merge; what importExport() throws
  // leaves through plainly().
  const ImportResult result = ExportImport(store).importExport(folder);
  std::cout << "Imported " << count(static_cast<std::size_t>(result.imported), "item", "items")
            << " (" << result.partial << " partial), " << result.duplicates
            << " already in the library, " << result.failures.size() << " failed.\n";
  for (const std::string& failure : result.failures) std::cerr << failure << "\n";
  // Items already in the library do not count against the exit status; one failure is enough for
  // 1.
  return result.failures.empty() ? 0 : 1;
}

int runImport(const std::vector<fs::path>& selection,
              const std::optional<std::string>& collection) {
  LibraryStore store(LibraryPaths::defaultRoot());
  // The selection is expanded before the collection is created, so an error thrown here leaves no
  // new collection behind.
  const std::vector<fs::path> files = expandImportURLs(selection);
  std::optional<std::string> collectionID;
  if (collection) collectionID = CollectionEdits(store).createCollection(*collection).id;
  FileImport importer(store);

  // The counter is drawn only on a terminal, so a redirected standard error holds just the
  // failures.
  const bool terminal = isatty(STDERR_FILENO) == 1;
  std::size_t added = 0, present = 0;
  std::vector<std::string> failures;
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (terminal) {
      // The carriage return writes over the previous text. The text never gets shorter, since the
      // index only grows and the total is fixed, so nothing has to be erased.
      std::cerr << "\rImporting " << index + 1 << " of " << files.size() << " files" << std::flush;
    }
    // Each file has its own try: one that fails is noted with its path and the loop goes on to the
    // next.
    try {
      if (importer.importFile(files[index], collectionID)) {
        ++added;
      } else {
        ++present;
      }
    } catch (const std::exception& error) {
      failures.push_back(files[index].string() + ": " + sentence(error));
    }
  }
  // Ends the counter's line, so that the summary starts on a fresh one.
  if (terminal && !files.empty()) std::cerr << "\n";
  // The first figure is the number of files tried, and the other three add up to it: three files
  // may read 1 new, 1 already in the library, 1 failed.
  std::cout << "Imported " << count(files.size(), "file", "files") << ": " << added << " new, "
            << present << " already in the library, " << failures.size() << " failed.\n";
  for (const std::string& failure : failures) std::cerr << failure << "\n";
  return failures.empty() ? 0 : 1;
}

}  // namespace

void addTransferCommands(CLI::App& app, Action& action) {
  // The parser fills these values after this function has returned, so they live on the heap and
  // each action's lambda holds a share of them. A local variable would be gone by then.
  auto exportFolder = std::make_shared<std::string>();
  auto* exportCommand = app.add_subcommand("export", "Write the whole library into a new folder.");
  exportCommand->add_option("DIR", *exportFolder, "A folder that does not exist yet")->required();
  onChosen(exportCommand, action,
           [exportFolder] { return plainly([&] { return runExport(*exportFolder); }); });

  auto importFolder = std::make_shared<std::string>();
  auto* importExportCommand =
      app.add_subcommand("import-export", "Merge an exported library into this one.");
  importExportCommand->add_option("DIR", *importFolder, "The export folder (holds stowlet.json)")
      ->required();
  onChosen(importExportCommand, action,
           [importFolder] { return plainly([&] { return runImportExport(*importFolder); }); });

  auto selection = std::make_shared<std::vector<std::string>>();
  auto collection = std::make_shared<std::string>();
  auto* importCommand = app.add_subcommand("import", "Add local files, and the files in folders.");
  importCommand->add_option("PATH", *selection, "Files and folders")->required();
  auto* collectionOption =
      importCommand->add_option("--collection", *collection, "Also file them into this collection");
  onChosen(importCommand, action, [selection, collection, collectionOption] {
    // Capturing by reference is fine here, because plainly() runs the body before the outer lambda
    // returns.
    return plainly([&] {
      const std::vector<fs::path> paths(selection->begin(), selection->end());
      // count() tells a collection that was given from one left out; the string alone would be
      // empty in both cases.
      return runImport(paths,
                       collectionOption->count() > 0 ? std::optional(*collection) : std::nullopt);
    });
  });
}

}  // namespace stowlet::cli
