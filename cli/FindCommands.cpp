// `stowlet list`, `stowlet search WORDS...`, `stowlet show ID` and
// `stowlet open ID`: finding and reading what the library holds.
#include <spawn.h>
#include <sys/wait.h>

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <memory>

#include "Command.h"
#include "CommandReference.h"
#include "ErrorText.h"
#include "Formatting.h"
#include "ItemTemplate.h"
#include "ItemText.h"
#include "ListingPage.h"
#include "OpenLibrary.h"
#include "SnapshotText.h"
#include "TerminalOutput.h"
#include "files/LibraryPaths.h"
#include "items/PictureColour.h"
#include "library/ListingVocabulary.h"
#include "library/SortedListing.h"
#include "support/NumberText.h"
#include "support/Text.h"

// POSIX leaves this declaration to the program. openWithDesktop() passes it on so that the opener
// gets this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace stowlet::cli {
namespace {

// The items a terminal shows without a pager when --limit is not given; a
// pipe, a file and a pager get them all.
constexpr std::size_t kTerminalLimit = 100;
// Items read from the library at once while a listing is written, so that
// memory stays flat whatever the library's size.
constexpr std::size_t kStretch = 500;

// What the command line said for one listing. Texts such as limit and kind are kept as typed and
// checked later, so that errors come in this program's own words. The CLI::Option pointers belong
// to the CLI11 application, are null until addListingOptions() sets them, and are asked with
// count() whether the option was given at all.
struct ListingOptions {
  bool favourites = false;
  bool trash = false;
  bool board = false;
  bool unsorted = false;
  std::string collection;
  CLI::Option* collectionOption = nullptr;
  std::string kind;
  std::string sort = "newest";
  std::string tag;
  CLI::Option* tagOption = nullptr;
  std::string limit;
  CLI::Option* limitOption = nullptr;
  std::string cursor;
  CLI::Option* cursorOption = nullptr;
  bool json = false;
  bool ids = false;
  std::string format;
  CLI::Option* formatOption = nullptr;
  OutputOptions output;
  std::vector<std::string> words;  // search only
  // The picture colour to filter by; whether the output is coloured belongs to output.
  std::string colour;
};

// Refusing a sign keeps the value from being negative, so the cast cannot wrap. Zero is accepted
// here and left to the caller: --limit takes it as no limit, --original refuses it.
std::size_t parseCount(const std::string& text, const std::string& option) {
  const std::optional<std::int64_t> value = parseInteger(text, IntegerSign::refused);
  if (!value) throw UsageError(option + " takes a whole number, not " + text + ".");
  return static_cast<std::size_t>(*value);
}

// The list is written out by hand, so a new ListingSort has to be added here to be offered in
// completions.
std::vector<std::string> sortNames() {
  std::vector<std::string> names;
  for (ListingSort sort : {ListingSort::newest, ListingSort::oldest, ListingSort::published,
                           ListingSort::title, ListingSort::source}) {
    names.emplace_back(nameOf(sort));
  }
  return names;
}

std::vector<std::string> kindNames() {
  std::vector<std::string> names;
  for (KindFilter kind : {KindFilter::photo, KindFilter::video, KindFilter::link, KindFilter::file,
                          KindFilter::visual, KindFilter::nonvisual}) {
    names.emplace_back(nameOf(kind));
  }
  // A second spelling of nonvisual with no KindFilter of its own, hence added by hand.
  names.emplace_back("text");
  return names;
}

// CLI11 keeps references to the fields of options and writes to them while parsing, so options
// must outlive this call; the callers hold it in a shared pointer that the action also owns.
void addListingOptions(CLI::App* sub, ListingOptions& options) {
  sub->add_flag("--favourites", options.favourites, "Only favourites");
  sub->add_flag("--trash", options.trash, "Only items in the trash");
  sub->add_flag("--board", options.board, "Only items on the main board");
  sub->add_flag("--unsorted", options.unsorted, "Only items in no collection");
  // The value shows as NAME in help, yet it is completed as a collection because namedKind() also
  // looks for the option name --collection.
  options.collectionOption =
      sub->add_option("--collection", options.collection, "Only items of this collection")
          ->type_name("NAME");
  sub->add_option("--kind", options.kind,
                  "Only items of this kind: " + commandLineKindChoices() +
                      " (visual: photos and videos; nonvisual: everything else, also spelled "
                      "text)")
      ->type_name("KIND")
      ->check(suggestedValues(kindNames()));
  // suggestedValues() refuses nothing, so an unknown order gets as far as requestOf(), which
  // answers it.
  sub->add_option("--sort", options.sort,
                  "Order: " + listingSortChoices() +
                      " (newest saved first, the default; published puts undated items last)")
      ->type_name("ORDER")
      ->check(suggestedValues(sortNames()));
  options.tagOption =
      sub->add_option("--tag", options.tag, "Only items with this tag, letter case ignored")
          ->type_name("TAG");
  options.limitOption =
      sub->add_option("--limit", options.limit,
                      "At most N items, then the cursor of the rest (0 for all; without it, "
                      "all of them, or " +
                          std::to_string(kTerminalLimit) + " on a terminal with no pager)")
          ->type_name("N");
  options.cursorOption =
      sub->add_option("--cursor", options.cursor, "Start after the page that printed this cursor")
          ->type_name("CURSOR");
  sub->add_flag("--json", options.json, "One JSON item record per line");
  // --color (git's spelling) says whether the output is coloured; the
  // filter takes the other.
  sub->add_option("--colour", options.colour,
                  "Only items with a picture of this colour: " + colourChoices() +
                      " (pictures are fingerprinted by `stowlet process` and `stowlet index`)")
      ->type_name("COLOUR");
  sub->add_flag("--ids", options.ids, "Only the items' ids, one a line");
  options.formatOption =
      sub->add_option("--format", options.format,
                      "One line per item from TEMPLATE, such as '{id} {title}'; the fields are " +
                          ItemTemplate::fieldList() + ", and \\t is a tab")
          ->type_name("TEMPLATE");
  addColourOption(sub, options.output);
  addPagerOption(sub, options.output);
}

// Turns the typed options into a request for listingPage(), throwing UsageError for a value it
// does not know. The tag, limit and cursor are not part of it; runListing() applies those itself.
// The library is needed to find the id of a named collection.
ListingRequest requestOf(OpenLibrary& library, const ListingOptions& options) {
  ListingRequest request;
  LibraryQuery& query = request.query;
  // Each flag adds 0 or 1, so a sum above 1 means that two or more were given.
  const int filters = options.favourites + options.trash + options.board + options.unsorted;
  if (filters > 1) {
    throw UsageError("Use only one of --favourites, --trash, --board and --unsorted.");
  }
  if (options.favourites) query.filter = LibraryFilter::favourites;
  if (options.trash) query.filter = LibraryFilter::trash;
  if (options.board) query.filter = LibraryFilter::board;
  if (options.unsorted) query.filter = LibraryFilter::unsorted;

  if (!options.kind.empty()) {
    request.kind = commandLineKindNamed(options.kind);
    if (!request.kind) {
      throw UsageError("--kind takes " + commandLineKindChoices() + ", not " + options.kind + ".");
    }
  }
  // An order that was not given is "newest" from the start, so this finds a name in that case too.
  const std::optional<ListingSort> sort = listingSortNamed(options.sort);
  if (!sort) {
    throw UsageError("--sort takes " + listingSortChoices() + ", not " + options.sort + ".");
  }
  request.sort = *sort;

  // The words "red" and "car" become "red car"; for `stowlet list` there are no words and the
  // search stays empty.
  for (const std::string& word : options.words) {
    if (!query.search.empty()) query.search += ' ';
    query.search += word;
  }
  // Asks count() rather than whether the text is empty, so an empty name given on purpose is
  // looked up instead of being ignored. An empty --kind or --colour, in contrast, counts as not
  // given.
  if (options.collectionOption->count() > 0) {
    query.collectionID = library.collection(options.collection).id;
  }
  if (!options.colour.empty()) {
    query.colour = colourQueryFrom(options.colour);
    if (!query.colour) {
      throw UsageError("--colour takes " + colourChoices() + ", not " + options.colour + ".");
    }
  }
  return request;
}

// The wanted tag must already be trimmed and in lower case, as runListing() prepares it; only the
// item's tags are folded here.
bool hasTag(const LibraryItem& item, const std::string& wanted) {
  return std::any_of(item.tags.begin(), item.tags.end(), [&wanted](const std::string& tag) {
    return lowercased(trimmed(tag)) == wanted;
  });
}

// How each listed item is written.
class ListingWriter {
 public:
  // Keeps references to options and output, so both must outlive the writer; the template is moved
  // in and owned.
  ListingWriter(const ListingOptions& options, std::optional<ItemTemplate> format,
                const TerminalOutput& output)
      : options_(options), output_(output), template_(std::move(format)) {}

  // The order of these branches settles nothing between --json, --ids and --format, because
  // runListing() refuses more than one of them.
  void write(const LibraryItem& item) const {
    if (options_.json) {
      std::cout << encodeJSON(item) << "\n";
    } else if (options_.ids) {
      std::cout << item.id << "\n";
    } else if (template_) {
      std::cout << template_->render(item) << "\n";
    } else {
      std::cout << itemLine(item, &output_) << "\n";
    }
  }

  // Whether "No items." is said when there are none: not to a program.
  bool forPeople() const { return !options_.json && !options_.ids && !template_; }

 private:
  const ListingOptions& options_;
  const TerminalOutput& output_;
  std::optional<ItemTemplate> template_;
};

// Checks the options, opens the library, then reads and writes one page at a time until the items
// end, the limit is reached or the output fails. A limit of 0 means no limit. When more items
// follow than were shown, it ends with the cursor to continue from.
int runListing(const ListingOptions& options, bool searching) {
  if (options.json + options.ids + (options.formatOption->count() > 0) > 1) {
    throw UsageError("Use only one of --json, --ids and --format.");
  }
  // The command line is checked whole before the library is opened.
  std::optional<ItemTemplate> format;
  if (options.formatOption->count() > 0) format.emplace(options.format);
  const bool limited = options.limitOption->count() > 0;
  std::size_t limit = limited ? parseCount(options.limit, "--limit") : 0;
  std::optional<std::string> wantedTag;
  if (options.tagOption->count() > 0) {
    wantedTag = lowercased(trimmed(options.tag));
    if (wantedTag->empty()) throw UsageError("--tag takes a tag, not an empty text.");
  }
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  const ListingRequest request = requestOf(library, options);
  // Checked on what searchExpression() makes of the words, not on their number, so words that
  // leave nothing to search for are refused as well.
  if (searching && !searchExpression(request.query.search)) {
    throw UsageError("Give the words to search for.");
  }
  const std::optional<std::string> cursor =
      options.cursorOption->count() > 0 ? std::optional(options.cursor) : std::nullopt;
  TerminalOutput output(options.output, true);
  const ListingWriter writer(options, std::move(format), output);
  // An explicit `--limit 0` counts as limited and so still shows everything on a terminal; only a
  // missing --limit gets the shorter default.
  if (!limited && output.terminal() && !output.paged()) limit = kTerminalLimit;

  // Read a stretch at a time; with --tag, the stretches are filtered here.
  std::size_t shown = 0;
  std::optional<std::string> resume;  // the cursor after the last item shown, when more follow
  std::optional<std::string> next = cursor;
  // Holds the last item written beyond the page it came from, since the item that shows more
  // follow may be the first of the next page.
  SharedItem last;
  do {
    // One more than the limit tells whether more follow.
    const std::size_t size =
        limit == 0 || wantedTag ? kStretch : std::min(kStretch, limit - shown + 1);
    // With --limit 1200 and no tag the pages are 500, 500 and 201 items; the last item read is not
    // written but proves that more follow. With a tag full stretches are read, as it is not known
    // beforehand how many items match.
    const ListingPage page = listingPage(library, request, next, size);
    next = page.nextCursor;
    for (const SharedItem& item : page.items) {
      // Comes before the limit is tested, so a cursor is offered only when another item with the
      // tag exists. A page without a match writes nothing and the loop goes on.
      if (wantedTag && !hasTag(*item, *wantedTag)) continue;
      if (limit != 0 && shown == limit) {
        // The page's own nextCursor would skip items that were read but not shown, so the cursor
        // is made from the last item written. There is one, because a limit other than 0 has been
        // reached.
        resume = SortedListing::cursorAfter(*last, request.sort);
        break;
      }
      writer.write(*item);
      last = item;
      ++shown;
      // Leaves only this page's loop; the outer condition tests std::cout again and ends the
      // reading.
      if (!std::cout) break;  // the pager was left
    }
  } while (next && !resume && std::cout);
  if (shown == 0 && writer.forPeople()) {
    std::cout << (cursor ? "No more items.\n" : searching ? "Nothing matches.\n" : "No items.\n");
  }
  std::cout << std::flush;
  if (resume) {
    // After the pager, and in one write: on a terminal both reach the same
    // screen.
    output.finish();
    // Goes to standard error, which keeps it out of a listing that is piped or saved.
    std::cerr << ("More items follow; add --cursor " + *resume + " to see them.\n");
  }
  return kDone;
}

int runShow(const std::string& typed, bool json, const OutputOptions& options) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  // front() needs items() to have given an item for the typed id.
  const LibraryItem item = library.items({typed}).front();
  const TerminalOutput output(options, false);
  if (json) {
    std::cout << encodeJSON(item) << "\n";
  } else {
    writeItemDetails(item, library.collectionNames(), library.store().paths(), std::cout, &output);
    // Snapshots are listed only in the readable form; with --json the item's record is printed
    // alone.
    writeSnapshots(library.store(), item.id, std::cout);
  }
  return kDone;
}

// Hands `target` to the desktop's opener, without a shell in between.
void openWithDesktop(const std::string& target) {
  const char* program = "xdg-open";
  std::vector<std::string> arguments = {program, target};
  std::vector<char*> argv;
  // posix_spawnp() wants pointers to changeable characters, so they point into the strings of
  // arguments, which must not be changed or freed before the call.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // Looks the program up on PATH and returns the error number itself, so errno is not consulted
  // here.
  const int error = posix_spawnp(&child, program, nullptr, nullptr, argv.data(), environ);
  if (error == ENOENT) {
    throw StowletError("xdg-open is not installed; install xdg-utils to open items.");
  }
  if (error != 0) throw std::system_error(error, std::generic_category());
  int status = 0;
  // A signal can interrupt the wait before the child has ended; only that case is tried again.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category());
  }
  // An opener ended by a signal has no exit status, so that counts as failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw StowletError("xdg-open could not open " + target + ".");
  }
}

bool isWebAddress(const std::string& address) {
  const std::string scheme = asciiLowercased(address.substr(0, address.find(':')));
  return scheme == "http" || scheme == "https";
}

// The place from 1 of the item's primary file among its attachments.
std::size_t primaryNumber(const LibraryItem& item) {
  // Compares addresses, not contents, so primary() has to point into this item's attachments. The
  // first attachment gives 1, and so does an item whose primary file is not among them.
  const Attachment* primary = item.primary();
  for (std::size_t i = 0; i < item.attachments.size(); ++i) {
    if (&item.attachments[i] == primary) return i + 1;
  }
  return 1;
}

// Settles on one target, a snapshot, a numbered file or the web address, and hands it to the
// desktop. A snapshot comes first, then the file number, and the address is used when neither was
// chosen.
int runOpen(const std::string& typed, const std::optional<std::string>& original,
            const std::optional<std::string>& snapshot) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  const LibraryItem item = library.items({typed}).front();
  std::string target;
  std::optional<std::string> chosen = original;
  // A file imported from this computer is its file: open that, not an address.
  if (!snapshot && !chosen && item.source == SourceKind::local && item.primary() != nullptr &&
      !(item.sourceURL && isWebAddress(*item.sourceURL))) {
    // Written as text so that it takes the same path and checks as a typed --original: when the
    // primary file is the third attachment this is "3". A local item that has a web address does
    // not get here and opens the address.
    chosen = std::to_string(primaryNumber(item));
  }
  if (snapshot) {
    // An empty text means --snapshot came without a number, and passing nullopt then asks for the
    // newest.
    target =
        openableSnapshot(
            library.store(), item.id,
            snapshot->empty() ? std::nullopt : std::optional(parseCount(*snapshot, "--snapshot")))
            .string();
  } else if (!chosen) {
    if (!item.sourceURL) {
      throw StowletError("This item has no address; open one of its files with --original N.");
    }
    // Only web pages: an address of another kind could start any program
    // the desktop has registered for it.
    if (!isWebAddress(*item.sourceURL)) {
      throw StowletError("This item's address is not a web address, so it is not opened: " +
                         *item.sourceURL + ".");
    }
    target = *item.sourceURL;
  } else {
    const std::size_t number = parseCount(*chosen, "--original");
    if (item.attachments.empty()) throw StowletError("This item has no files.");
    // Has to come before the lookup below, where number - 1 would wrap around for 0.
    if (number < 1 || number > item.attachments.size()) {
      throw UsageError(
          "This item has " +
          counted(static_cast<std::int64_t>(item.attachments.size()), "file", "files") +
          "; choose --original 1" +
          (item.attachments.size() > 1 ? " to " + std::to_string(item.attachments.size())
                                       : std::string()) +
          ".");
    }
    const Attachment& attachment = item.attachments[number - 1];
    if (!attachment.path) {
      throw StowletError("File " + std::to_string(number) +
                         " of this item is not in the library; `stowlet retry-media` fetches it "
                         "again.");
    }
    const fs::path file = library.store().paths().resolve(*attachment.path);
    std::error_code error;
    // The form with an error code returns false instead of throwing when the file cannot be
    // examined, so that case gets the sentence below as well.
    if (!fs::is_regular_file(file, error)) {
      throw StowletError("File " + std::to_string(number) +
                         " of this item is missing: " + file.string() + ".");
    }
    target = file.string();
  }
  // Flushed first because openWithDesktop() waits for the opener, and the line would otherwise sit
  // in the buffer meanwhile.
  std::cout << "Opening " << target << "\n" << std::flush;
  openWithDesktop(target);
  return kDone;
}

}  // namespace

void addFindCommands(CLI::App& app, Action& action) {
  auto listOptions = std::make_shared<ListingOptions>();
  auto* list = app.add_subcommand("list", "List items, newest first, one line each.");
  list->group(kFindGroup);
  addListingOptions(list, *listOptions);
  onChosen(list, action, [listOptions] { return runListing(*listOptions, false); });

  // Has options of its own: sharing those of `stowlet list` would overwrite the CLI::Option
  // pointers, and count() would then ask the wrong command.
  auto searchOptions = std::make_shared<ListingOptions>();
  auto* search =
      app.add_subcommand("search", "List the items whose text has every word (or word start).");
  search->group(kFindGroup);
  search->add_option("WORDS", searchOptions->words, "Words to look for")->required();
  addListingOptions(search, *searchOptions);
  onChosen(search, action, [searchOptions] { return runListing(*searchOptions, true); });

  auto showID = std::make_shared<std::string>();
  auto showJSON = std::make_shared<bool>(false);
  auto* show = app.add_subcommand("show", "Show everything about one item.");
  show->group(kFindGroup);
  show->add_option("ID", *showID, "The item's id, or the start of it")->required();
  show->add_flag("--json", *showJSON, "The item's JSON record");
  auto showOutput = std::make_shared<OutputOptions>();
  addColourOption(show, *showOutput);
  onChosen(show, action,
           [showID, showJSON, showOutput] { return runShow(*showID, *showJSON, *showOutput); });

  auto openID = std::make_shared<std::string>();
  auto original = std::make_shared<std::string>();
  auto* open = app.add_subcommand(
      "open", "Open an item's web address, or one of its files (a local file's own by default).");
  open->group(kFindGroup);
  open->add_option("ID", *openID, "The item's id, or the start of it")->required();
  auto* originalOption =
      open->add_option("--original", *original, "Open the item's Nth file instead (from 1)")
          ->type_name("N");
  // With expected(0, 1) the option may stand alone; it then counts as given with an empty text,
  // which runOpen() tells apart from not given. Excluding --original means that runOpen() never
  // gets both.
  auto snapshot = std::make_shared<std::string>();
  auto* snapshotOption =
      open->add_option("--snapshot", *snapshot,
                       "Open the item's Nth page snapshot instead (from 1; the newest without N), "
                       "with its scripts kept from running")
          ->type_name("[N]")
          ->expected(0, 1)
          ->excludes(originalOption);
  // The option pointers are captured beside the texts because only count() tells a missing option
  // from an empty one; the CLI11 application owns them and has to be alive when the action runs.
  onChosen(open, action, [openID, original, originalOption, snapshot, snapshotOption] {
    return runOpen(*openID, originalOption->count() > 0 ? std::optional(*original) : std::nullopt,
                   snapshotOption->count() > 0 ? std::optional(*snapshot) : std::nullopt);
  });
}

}  // namespace stowlet::cli
