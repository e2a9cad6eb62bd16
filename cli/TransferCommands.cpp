// `stowlet export DIR`, `stowlet import-export DIR` and `stowlet import PATH...`.
#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "ErrorText.h"
#include "Formatting.h"
#include "ItemText.h"
#include "OpenLibrary.h"
#include "ProgressLine.h"
#include "board/StaticBoard.h"
#include "capture/JSONCoding.h"
#include "support/ErrorSentence.h"
#include "support/LoadableModule.h"
#include "transfer/ExportImport.h"
#include "transfer/FileImport.h"
#include "transfer/LibraryExport.h"

namespace fs = std::filesystem;

namespace stowlet::cli {
namespace {

std::string count(std::size_t number, const char* one, const char* many) {
  return counted(static_cast<std::int64_t>(number), one, many);
}

// Filled while the command line is parsed and read by runExport once the command is chosen.
struct ExportChoice {
  std::string folder;
  std::string collection;  // empty: the whole library
  bool site = true;
};

// Builds the export's options step by step, then runs it: the collection narrows the items and
// names the board, and the board hooks into the export through two callbacks.
int runExport(const ExportChoice& choice) {
  const fs::path folder = choice.folder;
  // Refused before the library is opened, so an empty DIR gets this message whatever state the
  // library is in.
  if (folder.empty()) {
    throw UsageError(
        "DIR is a new folder to export into, not an empty path (see `stowlet help export`).");
  }
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  ExportOptions options;
  std::string title = "Stowlet library";
  // The name or id as typed is resolved to the collection itself, so the title shows its real name
  // even when an id was given. This comes before the board is made, because the board takes the
  // title in its constructor.
  if (!choice.collection.empty()) {
    const LibraryCollection collection = library.collection(choice.collection);
    options.collectionID = collection.id;
    title = collection.name;
  }
  if (choice.site) {
    // Most of the board is written while the originals are copied.
    const auto board = std::make_shared<StaticBoard>(title);
    // Both callbacks hold the board through a shared pointer, so it outlives this block and finish
    // works on the same board that prepare filled. Without a site neither callback is set.
    options.meanwhile = [board](const ExportContents& contents, const std::stop_token& stop) {
      board->prepare(contents, stop);
    };
    options.beside = [board](const ExportContents& contents) { board->finish(contents); };
  }
  ProgressLine progress("Exporting", "items");
  LibraryExport(library.store())
      .exportTo(folder, options,
                [&](std::size_t done, std::size_t total) { progress.update(done, total); });
  progress.finish();
  std::cout << "Exported "
            << (choice.collection.empty() ? "the library" : "the collection " + title) << " to "
            << folder.string() << ".\n";
  return kDone;
}

int runImportExport(const fs::path& folder) {
  // The error code turns a failed lookup into false, so a missing folder, an unreadable one and a
  // stowlet.json that is itself a folder all give the same message. The check stands before
  // OpenLibrary, which may create a library, so that a mistyped folder does not leave a new one
  // behind.
  std::error_code error;
  if (!fs::is_regular_file(folder / "stowlet.json", error)) {
    throw StowletError("No export at " + folder.string() + ": it holds no stowlet.json.");
  }
  OpenLibrary library(OpenLibrary::IfMissing::create);
  ProgressLine progress("Importing", "items");
  ImportResult result;
  // Only a decoding failure is reworded here; other exceptions pass to the caller unchanged.
  try {
    result = ExportImport(library.store())
                 .importExport(folder, {}, [&](std::size_t done, std::size_t total) {
                   progress.update(done, total);
                 });
  } catch (const DecodingError&) {
    throw StowletError("The stowlet.json in " + folder.string() +
                       " is damaged or is not a Stowlet export; nothing was imported.");
  }
  progress.finish();
  std::cout << "Imported " << count(static_cast<std::size_t>(result.imported), "item", "items")
            << " (" << result.partial << " partial), " << result.duplicates
            << " already in the library, " << result.failures.size() << " failed";
  if (!result.skipped.empty()) std::cout << ", " << result.skipped.size() << " skipped";
  std::cout << ".\n";
  for (const SkippedItem& skipped : result.skipped) std::cerr << skipped.sentence() << "\n";
  for (const std::string& failure : result.failures) {
    std::cerr << asSentence("Could not import the exported item " + failure) << "\n";
  }
  // Duplicates and partial items still count as success; one failed or skipped item is enough for
  // kFailed.
  return result.failures.empty() && result.skipped.empty() ? kDone : kFailed;
}

// Why a path named on the command line is not imported, or nothing. Folders
// are walked by the core, which passes over links and hidden files in them
// quietly; a link named outright deserves a word.
std::optional<std::string> refusal(const fs::path& path) {
  struct stat info {};
  // lstat looks at the link itself, where stat would follow it and the test for a link below could
  // not succeed. A link whose target is gone is therefore reported as a link, not as a missing
  // file.
  if (::lstat(path.c_str(), &info) != 0) {
    return "Could not import " + path.string() + ": " +
           errorSentence(std::system_error(errno, std::generic_category()));
  }
  if (S_ISLNK(info.st_mode)) {
    return "Skipped " + path.string() +
           ": it is a symbolic link; name the file or folder it points to instead.";
  }
  return std::nullopt;
}

// One imported file as a line, its id first so that `awk '{print $1}'` or
// `cut -d' ' -f1` hands the ids on: "ID  photo  new  /path/of/it.png".
void writeImported(OpenLibrary& library, const ImportedFile& imported, const fs::path& file,
                   bool json) {
  // The import returns only an id, so the item is read back for its kind; if it is not found, the
  // line says "file".
  const std::optional<LibraryItem> item = library.store().item(imported.itemID);
  const std::string kind = item ? kindWord(*item) : "file";
  if (json) {
    std::cout << jsonText(nlohmann::json{{"id", imported.itemID},
                                         {"kind", kind},
                                         {"new", imported.added},
                                         {"path", file.string()}})
              << "\n";
  } else {
    std::cout << imported.itemID << "  " << kind << "  "
              << (imported.added ? "new" : "already in the library") << "  "
              << terminalText(file.string()) << "\n";
  }
}

// Works in two passes: the first turns the named paths into a flat list of files, the second
// imports them one by one. A failure in either pass is noted in problems and the work goes on; the
// notes are printed together at the end, after the counts.
int runImport(const std::vector<fs::path>& selection, const std::optional<std::string>& collection,
              bool json) {
  // The paths are checked before anything is made, so that a mistyped name
  // leaves no library or collection behind, and each counts as failed.
  std::vector<std::string> problems;
  // A refused path counts as one failure, a folder as the files found in it. Given one picture,
  // one link and a folder that expands to three files, files holds four entries and failed is 1,
  // so the summary speaks of five files.
  std::vector<fs::path> files;
  std::size_t failed = 0;
  for (const fs::path& path : selection) {
    if (const auto why = refusal(path)) {
      ++failed;
      problems.push_back(*why);
      continue;
    }
    try {
      // The expansion is complete before the first file is added, so a folder whose expansion
      // throws contributes no files and counts as one failure.
      for (fs::path& file : expandImportURLs({path})) files.push_back(std::move(file));
    } catch (const std::exception& error) {
      ++failed;
      problems.push_back("Could not import " + path.string() + ": " + errorSentence(error));
    }
  }
  std::size_t added = 0, present = 0;
  // With no files left, no library is opened or created and only the summary and the problems are
  // printed.
  if (!files.empty()) {
    OpenLibrary library(OpenLibrary::IfMissing::create);
    std::optional<std::string> collectionID;
    bool madeCollection = false;
    if (collection) {
      // Has to be asked before createCollection, after which the name would be found either way.
      // The answer decides the clean-up below: a collection that was there before is kept even
      // when every file fails.
      madeCollection = !library.findCollection(*collection);
      collectionID = library.edits().createCollection(*collection).id;
    }
    FileImport importer(library.store());
    ProgressLine progress("Importing", "files");
    for (std::size_t index = 0; index < files.size(); ++index) {
      // Caught per file, so one bad file does not stop those after it.
      try {
        const ImportedFile imported = importer.importFileAs(files[index], collectionID);
        // The condition picks which of the two counters is incremented.
        ++(imported.added ? added : present);
        // The progress line is cleared first, so that the file's own line does not run into it on
        // a terminal.
        progress.clear();
        writeImported(library, imported, files[index], json);
        // Flushed per file, so that a reader at the other end of a pipe gets each id as soon as
        // its file is imported.
        std::cout << std::flush;
      } catch (const std::exception& error) {
        ++failed;
        problems.push_back("Could not import " + files[index].string() + ": " +
                           errorSentence(error));
      }
      // Outside the try, so failed files move the progress on too and it still reaches the total.
      progress.update(index + 1, files.size());
    }
    progress.finish();
    // A collection made for files that all failed would be an empty surprise.
    if (madeCollection && added + present == 0) library.edits().deleteCollection(*collectionID);
    // Asked only when something new was added. The problem joins the list without raising failed,
    // as the files themselves were imported.
    if (added > 0) {
      if (const auto problem = mediaModuleProblem()) {
        problems.push_back(*problem + " The files were kept, without thumbnails or previews.");
      }
    }
  }
  // Standard output holds only the files' lines, so that a pipe gets ids and
  // nothing else; the counts are for the person.
  std::cerr << "Imported " << count(added + present + failed, "file", "files") << ": " << added
            << " new, " << present << " already in the library, " << failed << " failed.\n";
  for (const std::string& problem : problems) std::cerr << problem << "\n";
  // Decided by the problems, not by the failed count: three new files with a media module problem
  // print "0 failed" and still return kFailed.
  return problems.empty() ? kDone : kFailed;
}

}  // namespace

// Each command's values live in shared pointers, because parsing fills them and the action reads
// them after this function has returned. The parser refers to the values in place, and the
// captured pointers keep them alive.
void addTransferCommands(CLI::App& app, Action& action) {
  auto exportChoice = std::make_shared<ExportChoice>();
  auto* exportCommand = app.add_subcommand(
      "export", "Write the whole library into a new folder, with a board that opens in a browser.");
  exportCommand->group(kLibraryGroup);
  exportCommand->add_option("DIR", exportChoice->folder, "A folder that does not exist yet")
      ->required();
  exportCommand->add_option("--collection", exportChoice->collection,
                            "Only the items of this collection (its name or id)");
  // The leading "!" makes the flag store false, so site stays true unless --no-site is given.
  exportCommand->add_flag("!--no-site", exportChoice->site,
                          "Only stowlet.json and the originals, without index.html and site/");
  onChosen(exportCommand, action, [exportChoice] { return runExport(*exportChoice); });

  auto importFolder = std::make_shared<std::string>();
  auto* importExportCommand =
      app.add_subcommand("import-export", "Merge an exported library into this one.");
  importExportCommand->group(kLibraryGroup);
  importExportCommand->add_option("DIR", *importFolder, "The export folder (holds stowlet.json)")
      ->required();
  onChosen(importExportCommand, action, [importFolder] { return runImportExport(*importFolder); });

  auto selection = std::make_shared<std::vector<std::string>>();
  auto collection = std::make_shared<std::string>();
  auto* importCommand = app.add_subcommand(
      "import", "Add local files, and the files in folders (hidden ones and links left out).");
  importCommand->group(kLibraryGroup);
  importCommand->add_option("PATH", *selection, "Files and folders")->required();
  // The option is kept so that its count can tell "not given" from "given as empty text"; the
  // string alone is empty in both cases.
  auto* collectionOption =
      importCommand->add_option("--collection", *collection, "Also file them into this collection")
          ->type_name("NAME");
  auto importJSON = std::make_shared<bool>(false);
  importCommand->add_flag("--json", *importJSON,
                          "One JSON record per file: its item's id, kind, path and whether it "
                          "is new");
  onChosen(importCommand, action, [selection, collection, collectionOption, importJSON] {
    const std::vector<fs::path> paths(selection->begin(), selection->end());
    return runImport(paths,
                     collectionOption->count() > 0 ? std::optional(*collection) : std::nullopt,
                     *importJSON);
  });
}

}  // namespace stowlet::cli
