// `stowlet collections` and `stowlet collection create|rename|delete|add|
// remove|move`: named groups of items. Collections are named as typed, in
// any letter case, or by id.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "CommandReference.h"
#include "ErrorText.h"
#include "Formatting.h"
#include "OpenLibrary.h"

namespace stowlet::cli {
namespace {

// With --json an empty library prints no line at all, so a reader of the output sees zero records;
// the hint about creating a collection is for the plain listing only.
int runCollections(bool json) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  const std::vector<LibraryCollection> collections = library.edits().collections();
  if (json) {
    for (const LibraryCollection& collection : collections) {
      std::cout << jsonText(nlohmann::json(collection)) << "\n";
    }
    return kDone;
  }
  if (collections.empty()) {
    std::cout << "No collections yet; `stowlet collection create NAME` makes one.\n";
    return kDone;
  }
  for (const LibraryCollection& collection : collections) {
    std::cout << collection.name << " (" << countedItems(static_cast<std::size_t>(collection.count))
              << ")\n";
  }
  return kDone;
}

// Creating a name that is already there counts as success, with a different message, so the
// command can be repeated.
int runCreate(const std::string& name, bool json) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  // Must be asked before createCollection, after which the name is found in both cases.
  const bool existed = library.findCollection(name).has_value();
  LibraryCollection collection = library.edits().createCollection(name);
  if (existed) collection = library.collection(collection.name);  // with its count
  if (json) {
    std::cout << jsonText(nlohmann::json(collection)) << "\n";
  } else if (existed) {
    std::cout << "The collection " << collection.name << " already exists.\n";
  } else {
    std::cout << "Created the collection " << collection.name << ".\n";
  }
  return kDone;
}

// Finds the collection first and works by id from then on, so the local copy still has the old
// name for the message after the rename.
int runRename(const std::string& name, const std::string& newName) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  const LibraryCollection collection = library.collection(name);
  // The table refuses a name taken in any letter case; say so in words.
  if (const auto taken = library.findCollection(newName); taken && taken->id != collection.id) {
    throw StowletError("A collection named " + taken->name + " already exists.");
  }
  library.edits().renameCollection(collection.id, newName);
  // The new name is read back from the library by id, so the message shows it as stored rather
  // than as typed.
  std::cout << "Renamed the collection " << collection.name << " to "
            << library.collection(collection.id).name << ".\n";
  return kDone;
}

int runDeleteCollection(const std::string& name) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  // Kept as a local copy, because the message below needs the stored name once the collection is
  // gone.
  const LibraryCollection collection = library.collection(name);
  library.edits().deleteCollection(collection.id);
  std::cout << "Deleted the collection " << collection.name << "; its items stay in the library.\n";
  return kDone;
}

// Serves both `add` and `remove`. The name and the ids are looked up before anything is changed,
// so a lookup that throws leaves the collection as it was.
int runAssign(const std::string& name, const std::vector<std::string>& ids, bool add) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  const LibraryCollection collection = library.collection(name);
  const ItemIDs resolved = library.itemIDs(ids);
  library.edits().assign(resolved, collection.id, add);
  // Counts the items named, not the memberships changed: adding three items of which one was in
  // the collection already still reports three.
  std::cout << (add ? "Added " : "Removed ") << countedItems(resolved.size())
            << (add ? " to " : " from ") << collection.name << ".\n";
  return kDone;
}

// Sorts the items by where they stand before the move, then moves them and reports from those
// counts. An item lands in at most one counter, and what no counter holds was in the source and
// has moved.
int runMove(const std::string& from, const std::string& to, const std::vector<std::string>& ids) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  const LibraryCollection source = library.collection(from);
  const LibraryCollection target = library.collection(to);
  // Whole records are needed here, not just ids as in runAssign, to see the trash mark and the
  // memberships.
  const std::vector<LibraryItem> found = library.items(ids);
  ItemIDs moving;
  std::size_t trashed = 0, outside = 0, already = 0;
  const auto in = [](const LibraryItem& item, const std::string& id) {
    return std::find(item.collectionIDs.begin(), item.collectionIDs.end(), id) !=
           item.collectionIDs.end();
  };
  for (const LibraryItem& item : found) {
    // Every id is passed on, whichever counter it falls under; the counters shape only the
    // message.
    moving.insert(item.id);
    // Tested first, so an item in the trash is reported as such even if it is also outside the
    // source.
    if (item.trashedAt) {
      ++trashed;
    } else if (!in(item, source.id)) {
      // It left nothing: filed into the target, or there already.
      ++(in(item, target.id) ? already : outside);
    }
  }
  // The target comes before the source here, the reverse of the order on the command line and in
  // this function's parameters.
  library.edits().move(moving, target.id, source.id);
  // Of five items with one in the trash, one outside the source and one already in the target, 5 -
  // 1 - 1 - 1 leaves two reported as moved. This needs each item to appear once in the list found.
  std::cout << "Moved " << countedItems(moving.size() - trashed - outside - already) << " from "
            << source.name << " to " << target.name << " and off the main board";
  // Each of these clauses is printed only when its count is above zero, and the full stop comes
  // after the last of them.
  if (outside > 0) {
    std::cout << "; " << countedItems(outside) << " not in " << source.name
              << (outside == 1 ? " was" : " were") << " filed into " << target.name;
  }
  if (already > 0) {
    std::cout << "; " << countedItems(already) << (already == 1 ? " was" : " were") << " in "
              << target.name << " already";
  }
  if (trashed > 0) {
    std::cout << "; " << countedItems(trashed) << " in the trash "
              << (trashed == 1 ? "was" : "were") << " left alone";
  }
  std::cout << ".\n";
  return kDone;
}

}  // namespace

// The parser writes option values through references after this function has returned, so they
// live in shared pointers. Each action captures the pointers, which keeps the values alive, and
// reads them only when it runs; capturing the values here would give the empty defaults.
void addCollectionCommands(CLI::App& app, Action& action) {
  auto listJSON = std::make_shared<bool>(false);
  auto* list = app.add_subcommand("collections", "List the collections with their item counts.");
  list->group(kOrganiseGroup);
  list->add_flag("--json", *listJSON, "One JSON collection record per line");
  onChosen(list, action, [listJSON] { return runCollections(*listJSON); });

  auto* collection = app.add_subcommand("collection",
                                        "Create, rename or delete a collection, "
                                        "and file items into it.");
  collection->group(kOrganiseGroup);
  // A bare `stowlet collection` therefore fails in parsing, and the user is told to name a command
  // after it.
  collection->require_subcommand(1);

  auto createName = std::make_shared<std::string>();
  auto createJSON = std::make_shared<bool>(false);
  auto* create = collection->add_subcommand("create", "Make a collection (if it is not there).");
  create->add_option("NAME", *createName, "1 to 160 characters")->required();
  create->add_flag("--json", *createJSON, "The collection's JSON record");
  onChosen(create, action,
           [createName, createJSON] { return runCreate(*createName, *createJSON); });

  auto renameName = std::make_shared<std::string>();
  auto renameTo = std::make_shared<std::string>();
  auto* rename = collection->add_subcommand("rename", "Give a collection a new name.");
  // Marked as a collection for shell completion; the new name below is not, since it is one the
  // user makes up.
  rename->add_option("NAME", *renameName, "The collection")
      ->required()
      ->check(completedAs(ValueKind::collection));
  rename->add_option("NEW", *renameTo, "Its new name, 1 to 160 characters")->required();
  onChosen(rename, action, [renameName, renameTo] { return runRename(*renameName, *renameTo); });

  auto deleteName = std::make_shared<std::string>();
  // This is the `delete` command despite the variable's name; `remove`, which takes items out, is
  // made in the loop below.
  auto* remove =
      collection->add_subcommand("delete", "Delete a collection; its items stay in the library.");
  remove->add_option("NAME", *deleteName, "The collection")
      ->required()
      ->check(completedAs(ValueKind::collection));
  onChosen(remove, action, [deleteName] { return runDeleteCollection(*deleteName); });

  // Each pass makes its own name and ids, so the two commands share no storage, and the action
  // copies `add` because the loop variable ends with the pass.
  for (const bool add : {true, false}) {
    auto name = std::make_shared<std::string>();
    auto ids = std::make_shared<std::vector<std::string>>();
    auto* sub = collection->add_subcommand(
        add ? "add" : "remove",
        add ? "File items into a collection."
            : "Take items out of a collection (items left in none return to the main board).");
    sub->add_option("NAME", *name, "The collection")
        ->required()
        ->check(completedAs(ValueKind::collection));
    // Arguments are filled in the order declared, so NAME must come before this list, which takes
    // the rest: `add Recipes 3f a1` gives the name Recipes and the ids 3f and a1.
    sub->add_option("ID", *ids, "Item ids, or the start of them")->required();
    onChosen(sub, action, [name, ids, add] { return runAssign(*name, *ids, add); });
  }

  auto moveFrom = std::make_shared<std::string>();
  auto moveTo = std::make_shared<std::string>();
  auto moveIDs = std::make_shared<std::vector<std::string>>();
  auto* move = collection->add_subcommand(
      "move", "Move items from one collection to another and off the main board.");
  // FROM, TO and then ID, for the same reason: the list has to be last or it would take the
  // collection names.
  move->add_option("FROM", *moveFrom, "The collection they leave")
      ->required()
      ->check(completedAs(ValueKind::collection));
  move->add_option("TO", *moveTo, "The collection they join")
      ->required()
      ->check(completedAs(ValueKind::collection));
  move->add_option("ID", *moveIDs, "Item ids, or the start of them")->required();
  onChosen(move, action,
           [moveFrom, moveTo, moveIDs] { return runMove(*moveFrom, *moveTo, *moveIDs); });
}

}  // namespace stowlet::cli
