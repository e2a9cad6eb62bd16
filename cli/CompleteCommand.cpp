// `stowlet complete ids|collections|tags [PREFIX]`: the hidden command the
// completion scripts ask for the library's values while a person types. Its
// answers are short and bounded whatever the library's size, and it never
// fails loudly: a missing or busy library just offers nothing.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <set>

#include "Command.h"
#include "Formatting.h"
#include "ItemText.h"
#include "ListingPage.h"
#include "OpenLibrary.h"
#include "support/Text.h"

namespace stowlet::cli {
namespace {

// Offers at most this many values; a shell shows no more usefully.
constexpr std::size_t kOffers = 64;
// Tags have no index of their own: they are read from this many of the
// newest items, which keeps the answer quick in a library of any size.
constexpr std::size_t kItemsForTags = 5000;
constexpr std::size_t kOfferTitleWidth = 50;

void offerIDs(OpenLibrary& library, const std::string& prefix) {
  // Nothing typed yet: the newest items, the likeliest to be wanted.
  std::vector<SharedItem> items;
  if (prefix.empty()) {
    items = listingPage(library, ListingRequest{}, std::nullopt, kOffers).items;
  } else {
    for (const std::string& id : library.idsStartingWith(prefix, kOffers)) {
      if (auto item = library.store().item(id)) {
        items.push_back(std::make_shared<const LibraryItem>(std::move(*item)));
      }
    }
  }
  for (const SharedItem& item : items) {
    std::cout << item->id << "\t" << oneLine(displayTitle(*item), kOfferTitleWidth) << "\n";
  }
}

void offerCollections(OpenLibrary& library, const std::string& prefix) {
  std::size_t offered = 0;
  for (const LibraryCollection& collection : library.edits().collections()) {
    if (offered == kOffers) break;
    if (!startsWith(collection.name, prefix, true)) continue;
    std::cout << terminalText(collection.name) << "\n";
    ++offered;
  }
}

void offerTags(OpenLibrary& library, const std::string& prefix) {
  std::set<std::string> seen;  // folded
  std::optional<std::string> next;
  std::size_t read = 0;
  do {
    const ListingPage page = listingPage(library, ListingRequest{}, next, 500);
    for (const SharedItem& item : page.items) {
      for (const std::string& tag : item->tags) {
        const std::string name = trimmed(tag);
        if (seen.size() == kOffers || !startsWith(name, prefix, true)) continue;
        if (seen.insert(lowercased(name)).second) std::cout << terminalText(name) << "\n";
      }
    }
    read += page.items.size();
    next = page.nextCursor;
  } while (next && read < kItemsForTags && seen.size() < kOffers);
}

}  // namespace

void addCompleteCommand(CLI::App& app, Action& action) {
  auto kind = std::make_shared<std::string>();
  auto prefix = std::make_shared<std::string>();
  auto* complete = app.add_subcommand("complete", "Print the values completion offers.");
  complete->group("");
  complete->add_option("KIND", *kind, "ids, collections or tags")
      ->required()
      ->check(CLI::IsMember({"ids", "collections", "tags"}));
  complete->add_option("PREFIX", *prefix, "What has been typed of the value");
  onChosen(complete, action, [kind, prefix] {
    try {
      OpenLibrary library(OpenLibrary::IfMissing::refuse);
      if (*kind == "ids") offerIDs(library, *prefix);
      if (*kind == "collections") offerCollections(library, *prefix);
      if (*kind == "tags") offerTags(library, *prefix);
    } catch (const std::exception&) {
      // What was offered stands; a completion has no one to tell.
    }
    std::cout << std::flush;
    return kDone;
  });
}

}  // namespace stowlet::cli
