// `stowlet tags`: every tag of the library with the number of items that
// carry it. Tags differing only in letter case are one tag, as `tag --remove`
// and `list --tag` take them; it is named as most of its items spell it.
#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "Command.h"
#include "Formatting.h"
#include "ListingPage.h"
#include "OpenLibrary.h"
#include "TerminalOutput.h"
#include "support/Text.h"

namespace stowlet::cli {
namespace {

// Items read at once while counting, so memory stays flat.
constexpr std::size_t kTagStretch = 500;

struct TagCount {
  std::map<std::string, std::size_t> spellings;
  std::size_t items = 0;

  std::string name() const {
    return std::max_element(spellings.begin(), spellings.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
  }
};

struct TagsOptions {
  bool json = false;
  bool trash = false;
  OutputOptions output;
};

int runTags(const TagsOptions& options) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  ListingRequest request;
  request.query.filter = options.trash ? LibraryFilter::trash : LibraryFilter::all;
  std::map<std::string, TagCount> counts;  // by folded tag
  std::optional<std::string> next;
  do {
    const ListingPage page = listingPage(library, request, next, kTagStretch);
    for (const SharedItem& item : page.items) {
      std::set<std::string> seen;  // an item counts once per tag
      for (const std::string& tag : item->tags) {
        const std::string folded = lowercased(trimmed(tag));
        if (folded.empty() || !seen.insert(folded).second) continue;
        TagCount& count = counts[folded];
        ++count.spellings[std::string(trimmed(tag))];
        ++count.items;
      }
    }
    next = page.nextCursor;
  } while (next);

  const TerminalOutput output(options.output, true);
  if (counts.empty() && !options.json) {
    std::cout << "No tags yet; `stowlet tag ID --add TAG` adds one.\n";
  }
  for (const auto& [folded, count] : counts) {
    if (!std::cout) break;
    if (options.json) {
      std::cout << jsonText({{"tag", count.name()}, {"count", count.items}}) << "\n";
    } else {
      std::cout << terminalText(count.name()) << " (" << countedItems(count.items) << ")\n";
    }
  }
  return kDone;
}

}  // namespace

void addTagsCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<TagsOptions>();
  auto* tags = app.add_subcommand("tags", "List the tags with the number of items of each.");
  tags->group(kOrganiseGroup);
  tags->add_flag("--trash", options->trash, "The tags of the items in the trash instead");
  tags->add_flag("--json", options->json, "One JSON record per line: {\"tag\":..,\"count\":..}");
  addPagerOption(tags, options->output);
  onChosen(tags, action, [options] { return runTags(*options); });
}

}  // namespace stowlet::cli
