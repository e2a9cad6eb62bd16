// `stowlet add URL... [--collection NAME] [--tag TAG] [--title T] [--note N]`:
// queues links as the extension queues a page, for `stowlet process` to
// save. "-" reads one address a line from standard input.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "ErrorText.h"
#include "Formatting.h"
#include "LinkReport.h"
#include "OpenLibrary.h"
#include "capture/CaptureKinds.h"
#include "support/Text.h"
#include "support/Uuid.h"
#include "transfer/LinkQueue.h"

namespace stowlet::cli {
namespace {

// What the command line fills in before runAdd reads it. The three Option pointers let runAdd ask
// whether an option was given at all, which the strings alone cannot tell; they belong to the CLI
// app and are set by addAddCommand.
struct AddOptions {
  std::vector<std::string> addresses;
  std::string collection;
  std::vector<std::string> tags;
  std::string title;
  std::string note;
  bool json = false;
  CLI::Option* collectionOption = nullptr;
  CLI::Option* titleOption = nullptr;
  CLI::Option* noteOption = nullptr;
};

// Expands "-" in place, keeping the order: given `a - b` with x and y on standard input, the
// result is a, x, y, b. Duplicates are kept.
std::vector<std::string> addressesOf(const std::vector<std::string>& given) {
  std::vector<std::string> addresses;
  bool readInput = false;
  for (const std::string& address : given) {
    if (address != "-") {
      // An address from the command line is taken as it is, without the trimming and comment test
      // that input lines get.
      addresses.push_back(address);
    } else if (!readInput) {
      // Standard input can be read to its end only once, so a second "-" adds nothing.
      readInput = true;
      for (std::string line; std::getline(std::cin, line);) {
        const std::string_view text = asciiTrimmed(line);
        // Blank lines and lines that start with "#" are passed over, so a list of links may carry
        // notes. The text is a view into the line and is copied before the next read overwrites
        // it.
        if (!text.empty() && !text.starts_with("#")) addresses.emplace_back(text);
      }
    }
  }
  return addresses;
}

// There is no default case, so a compiler can warn when a new source kind is not handled here.
const char* postName(SourceKind source) {
  switch (source) {
    case SourceKind::x:
      return "an X post";
    case SourceKind::pinterest:
      return "a Pinterest pin";
    case SourceKind::dribbble:
      return "a Dribbble shot";
    case SourceKind::instagram:
      return "an Instagram post";
    case SourceKind::local:
    case SourceKind::web:
      break;
  }
  return "a link";
}

// Meant for added and merged links only, as the line opens with "Queued" in either case. A source
// other than web adds that the capture is partial; a link with no known source gets the plain
// line.
std::string queuedLine(const LinkOutcome& outcome) {
  const std::string address = oneLine(outcome.url, 200);
  std::string line = outcome.kind == LinkOutcome::Kind::merged
                         ? "Queued " + address + ", already saved: it merges into that item"
                         : "Queued " + address;
  if (outcome.source && *outcome.source != SourceKind::web) {
    line += std::string(" as ") + postName(*outcome.source) +
            ", in part: its text and media come from the browser";
  }
  return line + ".";
}

// Checks the arguments first, then builds all the links, and queues them in one call. The library
// is opened after the checks, so a usage error does not create one.
int runAdd(const AddOptions& options) {
  const std::vector<std::string> addresses = addressesOf(options.addresses);
  // The URL argument is required, so this is reached when "-" was given and the input held only
  // blank lines or comments.
  if (addresses.empty()) throw UsageError("No address to add (standard input held none).");
  // Counted after "-" is expanded: a single "-" that brings two links is refused too.
  if (options.titleOption->count() > 0 && addresses.size() > 1) {
    throw UsageError("--title names one link; give one address with it.");
  }
  std::vector<std::pair<LinkDetails, std::string>> links;
  for (const std::string& address : addresses) {
    LinkDetails details;
    details.url = address;
    // Each of these fields is set only when its option was given, and otherwise keeps the default
    // of LinkDetails. The same collection, notes and tags go to every link.
    if (options.titleOption->count() > 0) details.title = options.title;
    if (options.collectionOption->count() > 0) details.collection = options.collection;
    if (options.noteOption->count() > 0) details.notes = options.note;
    details.tags = options.tags;
    // The request id is made here and kept beside the details, since the JSON report reads it back
    // from this list.
    links.emplace_back(std::move(details), "add-" + makeUUID());
  }
  OpenLibrary library(OpenLibrary::IfMissing::create);
  LinkQueue queue(library.store());
  const std::vector<LinkOutcome> outcomes = queue.queue(links);
  const LinkTally& tally = queue.tally();
  if (options.json) {
    nlohmann::json report = tallyJSON(tally);
    nlohmann::json each = nlohmann::json::array();
    // Relies on the outcomes being in the order of the links, one for each, as the index picks the
    // request id.
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
      const LinkOutcome& outcome = outcomes[index];
      nlohmann::json entry = {{"url", outcome.url}};
      // The id the capture's receipt answers to, as the extension's do.
      if (outcome.kind == LinkOutcome::Kind::added || outcome.kind == LinkOutcome::Kind::merged)
        entry["requestID"] = links[index].second;
      switch (outcome.kind) {
        case LinkOutcome::Kind::added:
          entry["outcome"] = "added";
          break;
        case LinkOutcome::Kind::merged:
          entry["outcome"] = "merged";
          break;
        case LinkOutcome::Kind::alreadyQueued:
          entry["outcome"] = "alreadyQueued";
          break;
        case LinkOutcome::Kind::skipped:
          entry["outcome"] = "skipped";
          // The refusal is read without a test, so a skipped outcome must carry one; the same
          // holds for the failure text of a failed outcome.
          entry["reason"] = toString(*outcome.refusal);
          break;
        case LinkOutcome::Kind::failed:
          entry["outcome"] = "failed";
          entry["reason"] = *outcome.failure;
          break;
      }
      if (outcome.source) entry["source"] = toString(*outcome.source);
      each.push_back(std::move(entry));
    }
    report["links"] = std::move(each);
    std::cout << jsonText(report) << "\n";
  } else {
    // Queued links go to standard output and refusals to standard error. A link that was already
    // queued prints nothing here; only the JSON report names it.
    for (const LinkOutcome& outcome : outcomes) {
      if (outcome.kind == LinkOutcome::Kind::added || outcome.kind == LinkOutcome::Kind::merged) {
        std::cout << queuedLine(outcome) << "\n";
      } else if (outcome.kind == LinkOutcome::Kind::skipped) {
        std::cerr << skippedLine(outcome) << "\n";
      } else if (outcome.kind == LinkOutcome::Kind::failed) {
        std::cerr << "Could not queue " << oneLine(outcome.url, 200) << ": " << *outcome.failure
                  << "\n";
      }
    }
    if (tally.added + tally.merged > 0) {
      std::cout << "`stowlet process` saves " << (tally.added + tally.merged == 1 ? "it" : "them")
                << ".\n";
    }
  }
  // One skipped or failed link is enough for the failing exit code, even if nine others were
  // queued. Links that were already queued do not count against it.
  return tally.failed + tally.skippedTotal() > 0 ? kFailed : kDone;
}

}  // namespace

void addAddCommand(CLI::App& app, Action& action) {
  // The parser writes into these options after this function has returned, so they live on the
  // heap and the callback's copy of the pointer keeps them alive.
  auto options = std::make_shared<AddOptions>();
  auto* add = app.add_subcommand(
      "add", "Queue links to save, as the extension queues a page (`-` reads them a line each).");
  add->group(kInboxGroup);
  add->add_option("URL", options->addresses, "Addresses, or - for standard input")->required();
  options->collectionOption =
      add->add_option("--collection", options->collection, "Also file them into this collection")
          ->type_name("NAME");
  // Without allow_extra_args(false) a list option takes all the values that follow it, and `--tag
  // a URL` would swallow the address as a second tag.
  add->add_option("--tag", options->tags, "Tag them (repeat for more tags)")
      ->type_name("TAG")
      ->allow_extra_args(false);
  options->titleOption =
      add->add_option("--title", options->title, "The title of the one link")->type_name("T");
  options->noteOption = add->add_option("--note", options->note, "Notes for them")->type_name("N");
  add->add_flag("--json", options->json, "The counts and each link's outcome as JSON");
  onChosen(add, action, [options] { return runAdd(*options); });
}

}  // namespace stowlet::cli
