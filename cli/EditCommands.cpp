// `stowlet tag`, `edit`, `favourite`/`unfavourite`, `trash`/`restore`,
// `delete` and `hide`/`unhide`: the user's own organisation of items.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "ErrorText.h"
#include "Formatting.h"
#include "OpenLibrary.h"
#include "capture/CaptureLimits.h"
#include "items/Tags.h"
#include "support/Graphemes.h"
#include "support/Text.h"

namespace stowlet::cli {
namespace {

// One word stands alone, two give "a and b", three give "a, b and c", and no words give an empty
// text.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
    text += words[i];
  }
  return text;
}

// A command over several items that sets one flag of each.
struct FlagEdit {
  const char* name;
  const char* description;
  // Passed on to apply, so that one operation serves both directions: hide calls setBoardVisible
  // with false, unhide with true.
  bool value;
  void (EditOperations::*apply)(const ItemIDs&, bool);
  // Has to contain "%s": the message is built with replace() at the place find() gives, which
  // throws when there is none, and by then the edit has been made.
  const char* done;  // "Marked %s as favourites." with %s the item count
};

// The ids live in a shared pointer because CLI11 fills them while parsing, after this function has
// returned; the action's copy of the pointer keeps them alive until it runs. The edit is copied
// into the action for the same reason.
void addFlagEdit(CLI::App& app, Action& action, const FlagEdit& edit,
                 const std::vector<std::string>& aliases = {}) {
  auto ids = std::make_shared<std::vector<std::string>>();
  auto* sub = app.add_subcommand(edit.name, edit.description);
  for (const std::string& alias : aliases) sub->alias(alias);
  sub->group(kOrganiseGroup);
  sub->add_option("ID", *ids, "Item ids, or the start of them")->required();
  onChosen(sub, action, [ids, edit] {
    OpenLibrary library(OpenLibrary::IfMissing::refuse);
    // The typed starts of ids become whole ids before anything is changed, and the count in the
    // message is taken from these rather than from the words typed.
    const ItemIDs resolved = library.itemIDs(*ids);
    (library.edits().*edit.apply)(resolved, edit.value);
    std::string message = edit.done;
    message.replace(message.find("%s"), 2, countedItems(resolved.size()));
    std::cout << message << "\n";
    return kDone;
  });
}

// Sorts the tags to remove into those found and those absent before changing anything, then adds,
// then removes, and reports in one sentence. That order decides what happens to a tag given to
// both --add and --remove: if no item had it, it counts as absent and is only added; if some item
// had it, it is added and then removed.
int runTag(const std::vector<std::string>& ids, const std::vector<std::string>& adding,
           const std::vector<std::string>& removing) {
  if (adding.empty() && removing.empty()) {
    throw UsageError("Give tags to add with --add, or tags to remove with --remove.");
  }
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  const ItemIDs resolved = library.itemIDs(ids);
  // Only tags some item had are reported as removed; the others are named
  // as not found, so that a typo is not taken for a change.
  std::vector<std::string> removed, absent;
  if (!removing.empty()) {
    // Gathers the tags of the chosen items together, so a tag counts as found when at least one of
    // them has it.
    std::vector<std::string> had;
    for (const LibraryItem& item : library.items(ids)) {
      for (const std::string& tag : item.tags) had.push_back(lowercased(tag));
    }
    for (const std::string& tag : removing) {
      const bool found = std::find(had.begin(), had.end(), lowercased(trimmed(tag))) != had.end();
      (found ? removed : absent).push_back(tag);
    }
  }
  if (!adding.empty()) library.edits().addTags(resolved, adding);
  if (!removed.empty()) library.edits().removeTags(resolved, removed);
  std::vector<std::string> changes;
  if (!adding.empty()) {
    changes.push_back("added " + joined(normalizedTags(adding)));
  }
  if (!removed.empty()) changes.push_back("removed " + joined(removed));
  std::cout << "Tags of " << countedItems(resolved.size()) << ": ";
  // Reached only when nothing was to be added and none of the tags to remove was found, since a
  // command with neither option was refused above.
  if (changes.empty()) std::cout << "nothing changed";
  // There are at most two changes, the added and the removed tags, so front() and back() cover
  // them: "added a and b, removed c".
  std::cout << (changes.empty() ? "" : changes.front())
            << (changes.size() > 1 ? ", " + changes.back() : std::string());
  if (!absent.empty()) {
    std::cout << "; " << (resolved.size() == 1 ? "it had no tag " : "none had the tag ")
              << joined(absent);
  }
  std::cout << ".\n";
  return kDone;
}

// Stream buffer iterators skip no white space, so line breaks and indentation in piped notes are
// kept.
std::string readAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An absent title or notes means leave it alone, while an empty text is a new value like another.
// The id is resolved before standard input is read for the notes.
int runEdit(const std::string& typed, const std::optional<std::string>& title,
            const std::optional<std::string>& notes) {
  if (!title && !notes) throw UsageError("Give a new --title, new --notes, or both.");
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  const std::string id = library.itemID(typed);
  std::optional<std::string> newNotes = notes;
  // Only notes treat "-" this way; a title of "-" is taken as it stands.
  if (notes && *notes == "-") newNotes = readAll(std::cin);
  library.edits().updateMetadata(id, title, newNotes);
  std::cout << "Changed the "
            << (title && notes ? "title and notes"
                : title        ? "title"
                               : "notes")
            << " of " << id.substr(0, 8) << ".\n";
  // The edit keeps what fits; say so rather than cut without a word.
  if (title && exceedsGraphemes(*title, limits::kEditedTitleLength)) {
    std::cerr << "The title was longer than " << grouped(limits::kEditedTitleLength)
              << " characters; only the first " << grouped(limits::kEditedTitleLength)
              << " were kept.\n";
  }
  // Measures newNotes, not notes, which may still be the "-" that was typed. The warning goes to
  // standard error and the exit status stays that of success.
  if (newNotes && exceedsGraphemes(*newNotes, limits::kNotesLength)) {
    std::cerr << "The notes were longer than " << grouped(limits::kNotesLength)
              << " characters; only the first " << grouped(limits::kNotesLength) << " were kept.\n";
  }
  return kDone;
}

// Asks on the terminal; true for "y" or "yes".
bool confirmed(const std::string& question) {
  // The question goes to standard error so that it is still seen when standard output is
  // redirected.
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  // End of input without an answer counts as no.
  if (!std::getline(std::cin, answer)) return false;
  answer = asciiLowercased(answer);
  // Letter case is ignored but spaces are not trimmed, so "YES" agrees and " y" does not.
  return answer == "y" || answer == "yes";
}

// Works in three steps that have to keep their order: check that the items are all in the trash,
// get consent from --yes or the terminal, then delete. Nothing is changed before the last step.
int runDelete(const std::vector<std::string>& ids, bool yes) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  const std::vector<LibraryItem> found = library.items(ids);
  std::vector<std::string> outside;
  ItemIDs deleting;
  for (const LibraryItem& item : found) {
    if (!item.trashedAt) outside.push_back(item.id.substr(0, 8));
    deleting.insert(item.id);
  }
  // Deleting for good is the trash's last step; refusing the whole command
  // keeps a mistyped id from deleting anything.
  if (!outside.empty()) {
    throw StowletError("Only items in the trash can be deleted for good; " + joined(outside) +
                       (outside.size() == 1 ? " is" : " are") +
                       " not in the trash (move it there with `stowlet trash` first).");
  }
  if (!yes) {
    // Without a terminal a line of piped input could be taken for the answer, so consent must come
    // from --yes.
    if (isatty(STDIN_FILENO) != 1) {
      throw UsageError(
          "Deleting for good cannot be undone; add --yes to do it without a terminal.");
    }
    if (!confirmed("Delete " + countedItems(deleting.size()) + " for good, with " +
                   (deleting.size() == 1 ? "its" : "their") + " files? This cannot be undone.")) {
      std::cout << "Nothing was deleted.\n";
      // Declining is a normal outcome and not an error, so the exit status is the same as after
      // deleting.
      return kDone;
    }
  }
  library.edits().permanentlyDelete(deleting);
  std::cout << "Deleted " << countedItems(deleting.size()) << " for good.\n";
  return kDone;
}

}  // namespace

// Each command's values sit in shared pointers: CLI11 writes to them while parsing and the chosen
// action reads them later, when this function's own variables are gone.
void addEditCommands(CLI::App& app, Action& action) {
  auto tagIDs = std::make_shared<std::vector<std::string>>();
  auto adding = std::make_shared<std::vector<std::string>>();
  auto removing = std::make_shared<std::vector<std::string>>();
  auto* tag = app.add_subcommand("tag", "Add tags to items, or take tags off them.");
  tag->group(kOrganiseGroup);
  tag->add_option("ID", *tagIDs, "Item ids, or the start of them (before --add or --remove)")
      ->required();
  // One tag to each --add or --remove, repeated for more: ids piped in
  // after them (`xargs stowlet tag --add x`) must stay ids, not become tags.
  tag->add_option("--add", *adding, "A tag to add (repeat for more)")
      ->type_name("TAG")
      ->allow_extra_args(false);
  tag->add_option("--remove", *removing, "A tag to take off, letter case ignored (repeat for more)")
      ->type_name("TAG")
      ->allow_extra_args(false);
  onChosen(tag, action, [tagIDs, adding, removing] { return runTag(*tagIDs, *adding, *removing); });

  auto editID = std::make_shared<std::string>();
  auto title = std::make_shared<std::string>();
  auto notes = std::make_shared<std::string>();
  auto* edit = app.add_subcommand("edit", "Change an item's title or notes.");
  edit->group(kOrganiseGroup);
  edit->add_option("ID", *editID, "The item's id, or the start of it")->required();
  auto* titleOption = edit->add_option("--title", *title, "The new title")->type_name("TITLE");
  auto* notesOption =
      edit->add_option("--notes", *notes, "The new notes; - reads them from standard input")
          ->type_name("NOTES");
  // count() tells an option that was given from one that was not, which the text alone cannot:
  // `--title ""` sets an empty title, while no --title leaves the old one.
  onChosen(edit, action, [editID, title, notes, titleOption, notesOption] {
    return runEdit(*editID, titleOption->count() > 0 ? std::optional(*title) : std::nullopt,
                   notesOption->count() > 0 ? std::optional(*notes) : std::nullopt);
  });

  addFlagEdit(app, action,
              {"favourite", "Mark items as favourites.", true, &EditOperations::setFavourite,
               "Marked %s as favourites."},
              {"favorite"});
  addFlagEdit(app, action,
              {"unfavourite", "Unmark favourite items.", false, &EditOperations::setFavourite,
               "Unmarked %s as favourites."},
              {"unfavorite"});
  addFlagEdit(app, action,
              {"trash", "Move items to the trash.", true, &EditOperations::setTrashed,
               "Moved %s to the trash."});
  addFlagEdit(app, action,
              {"restore", "Bring items back from the trash.", false, &EditOperations::setTrashed,
               "Restored %s from the trash."});
  // The flag set here is visibility on the board, so hiding passes false and unhiding true.
  addFlagEdit(app, action,
              {"hide", "Take items off the main board (they stay in lists and collections).", false,
               &EditOperations::setBoardVisible, "Took %s off the main board."});
  addFlagEdit(app, action,
              {"unhide", "Put items back on the main board.", true,
               &EditOperations::setBoardVisible, "Put %s back on the main board."});

  auto deleteIDs = std::make_shared<std::vector<std::string>>();
  auto yes = std::make_shared<bool>(false);
  auto* remove = app.add_subcommand(
      "delete", "Delete items in the trash for good, with their files (asks first).");
  remove->group(kOrganiseGroup);
  remove->add_option("ID", *deleteIDs, "Ids of items in the trash, or the start of them")
      ->required();
  remove->add_flag("--yes", *yes, "Do not ask (needed when not run from a terminal)");
  onChosen(remove, action, [deleteIDs, yes] { return runDelete(*deleteIDs, *yes); });
}

}  // namespace stowlet::cli
