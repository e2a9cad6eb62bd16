/*
 * Turns a page into one self-contained HTML file by writing the same parsed tree twice. The first
 * time it goes through Recorder, which supplies nothing and notes what the writer asks for.
 * ResourceFetcher then fetches those addresses, and the style sheets that arrive are read for
 * further ones, level by level, until no new address turns up. The second time the tree goes
 * through Inliner, which answers from the fetched results. The two passes meet only in the address
 * string, cut at its fragment, so both must form it alike. A resource that fails is left out,
 * while a failed page or a requested stop ends make with an exception.
 */
#include "net/PageArchive.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "net/ArchivedPageWriter.h"
#include "net/GumboTree.h"
#include "net/MarkupDepth.h"
#include "net/PageCharset.h"
#include "net/PublicURL.h"
#include "net/ReadableText.h"
#include "net/StreamingTransfer.h"
#include "net/StyleSheetReferences.h"
#include "net/WebAddress.h"
#include "support/Base64URL.h"
#include "support/NumberText.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

// Deeper than any page people read (a browser stops nesting at a few
// hundred); a page past it is built to make the parser take hours.
constexpr std::size_t kDeepestMarkup = 10'000;

// Decides which response types are accepted. A url() in a style sheet does not tell whether it
// names a picture or a font, so picture stands for both.
enum class Want { picture, styleSheet };

// The type has been through cleanType. It can be empty for a style sheet sent without a label, but
// not for a picture, which is then sniffed or dropped.
struct Fetched {
  std::string mimeType;
  std::string bytes;
};

bool startsWith(std::string_view text, std::string_view start) {
  return text.starts_with(start);
}

// The type of a resource from its first bytes, for servers that label
// pictures and fonts as bare bytes.
std::string sniffed(std::string_view bytes) {
  if (startsWith(bytes, "\x89PNG")) return "image/png";
  if (startsWith(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
  if (startsWith(bytes, "GIF8")) return "image/gif";
  // RIFF is a container for several formats, and its form name follows a four-byte size at offset
  // 8. The length test also keeps substr from throwing on a short body.
  if (startsWith(bytes, "RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  if (startsWith(bytes, "wOF2")) return "font/woff2";
  if (startsWith(bytes, "wOFF")) return "font/woff";
  // The length is given because this signature starts with a zero byte: read as a C string it
  // would be empty, and every input starts with that.
  if (startsWith(bytes, std::string_view("\0\1\0\0", 4))) return "font/ttf";
  if (startsWith(bytes, "OTTO")) return "font/otf";
  return {};
}

bool isFontType(const std::string& type) {
  return type.starts_with("font/") || type.starts_with("application/font-") ||
         type.starts_with("application/x-font-") || type == "application/vnd.ms-fontobject";
}

// Only the characters a media type may hold, so that a server's label cannot
// break out of the data: address it is written into.
std::string cleanType(const std::string& type) {
  // Other characters are dropped rather than the whole label refused: image/svg+xml stays as it
  // is, and image/png;"x becomes image/pngx. Capitals are dropped too, so the label has to arrive
  // in lower case.
  std::string clean;
  for (char c : type) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '+' || c == '-' ||
        c == '.') {
      clean += c;
    }
  }
  return clean;
}

// Fetches resources a few at a time under the archive's limits; a resource
// that is refused, fails or passes a limit is left out, never an error.
class ResourceFetcher {
 public:
  // The session and the limits are held by reference and must outlive the fetcher.
  ResourceFetcher(const HTTPSession& session, const ArchiveLimits& limits, std::stop_token stop)
      : session_(session), limits_(limits), stop_(std::move(stop)) {}

  // Returns once each new address is settled. Only the calling thread touches results_, before the
  // workers start and after they have ended, so the map needs no lock.
  void fetch(const std::vector<std::pair<std::string, Want>>& wanted) {
    std::vector<std::pair<std::string, Want>> fresh;
    for (const auto& [url, want] : wanted) {
      // An address that failed in an earlier round has an entry too, so it is not tried again.
      if (results_.contains(url)) continue;
      // Failed addresses use up places as well. With a limit of 500, a page naming 510 addresses
      // has 500 tried; the other 10 get empty entries, which leftOut counts.
      if (static_cast<int>(results_.size()) >= limits_.resources) {
        results_.emplace(url, std::nullopt);  // past the count: left out
        continue;
      }
      results_.emplace(url, std::nullopt);
      fresh.emplace_back(url, want);
    }
    // One slot per address, sized before the threads start: each worker writes only the slots
    // whose index it drew, so they never share an element.
    std::vector<std::optional<Fetched>> got(fresh.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> cancelled{false};
    {
      // The inner block matters: a jthread joins when destroyed, so its closing brace waits for
      // the workers before got and cancelled are read.
      std::vector<std::jthread> workers;
      // At least one worker runs even if the parallel limit is 0, and never more than there are
      // addresses: 3 addresses under a limit of 6 start 3 threads.
      const std::size_t count = std::min<std::size_t>(
          fresh.size(), static_cast<std::size_t>(std::max(1, limits_.parallel)));
      for (std::size_t w = 0; w < count; ++w) {
        workers.emplace_back([&] {
          for (std::size_t i = next++; i < fresh.size(); i = next++) {
            try {
              got[i] = fetchOne(fresh[i].first, fresh[i].second);
            } catch (const CancellationError&) {
              // An exception leaving a thread's function would end the process, so the
              // cancellation is noted here and thrown again on the calling thread after the join.
              cancelled = true;
              return;
            } catch (const std::exception&) {
              // Refused by the guard, failed or too large: the page goes without it.
            }
          }
        });
      }
    }
    if (cancelled || stop_.stop_requested()) throw CancellationError();
    for (std::size_t i = 0; i < fresh.size(); ++i) results_[fresh[i].first] = std::move(got[i]);
  }

  // Null both for an address never requested and for one left out. The pointer stays valid through
  // later fetch calls, since a std::map does not move its entries and fetch assigns only to new
  // ones.
  const Fetched* find(const std::string& url) const {
    auto it = results_.find(url);
    return it == results_.end() || !it->second ? nullptr : &*it->second;
  }

  int leftOut() const {
    return static_cast<int>(std::count_if(results_.begin(), results_.end(),
                                          [](const auto& entry) { return !entry.second; }));
  }
  int kept() const { return static_cast<int>(results_.size()) - leftOut(); }

 private:
  std::optional<Fetched> fetchOne(const std::string& url, Want want) {
    // Each resource passes the guard on its own, because a public page may name addresses that are
    // not public.
    const std::string address = PublicURL::validate(url, true, session_.addressPolicy());
    std::string type;
    // Besides refusing the response, this carries its type out to the code after the transfer.
    auto check = [&](const HTTPResponse& response) {
      if (response.status < 200 || response.status > 299) throw StowletError("not found");
      type = response.mimeType;
      const bool text = type.empty() || type == "text/css" || type == "text/plain";
      const bool binary = type.starts_with("image/") || isFontType(type) ||
                          type == "application/octet-stream" || type.empty();
      // An unlabelled response passes for either want, bare bytes only for a picture. An HTML
      // error page sent with status 200 is refused for both.
      if (want == Want::styleSheet ? !text : !binary) throw StowletError("wrong type");
    };
    StreamingTransfer::Result result = StreamingTransfer::run(
        session_, HTTPRequest{address}, limits_.resource,
        StreamingTransfer::Overflow::fail("too large"), std::nullopt, check, stop_);
    // The data: address needs a real type, so unlabelled bytes must be recognised: bare bytes
    // starting with wOF2 become font/woff2, while an unlabelled SVG matches no signature and is
    // left out.
    if (want == Want::picture && (type.empty() || type == "application/octet-stream")) {
      type = sniffed(result.data);
      if (type.empty()) return std::nullopt;
    }
    return Fetched{cleanType(type), std::move(result.data)};
  }

  const HTTPSession& session_;
  const ArchiveLimits& limits_;
  std::stop_token stop_;
  std::map<std::string, std::optional<Fetched>> results_;
};

// Gives the key under which a style sheet's reference is recorded and later looked up. Schemes
// other than http and https give nothing, so they are neither fetched nor inlined.
std::optional<std::string> resolved(const std::string& reference, const std::string& base) {
  std::optional<std::string> url = WebAddress::resolve(reference, base);
  if (!url) return std::nullopt;
  const std::string start = url->substr(0, 8);
  if (!start.starts_with("http://") && !start.starts_with("https://")) return std::nullopt;
  // The fragment names a place inside the resource, not another one.
  if (const std::size_t hash = url->find('#'); hash != std::string::npos) url->resize(hash);
  return url;
}

// The first pass: what the page asks for, nothing given.
class Recorder : public ArchiveResources {
 public:
  std::optional<std::string> picture(const std::string& url) override {
    add(url, Want::picture);
    return std::nullopt;
  }
  std::optional<std::string> styleSheet(const std::string& url) override {
    add(url, Want::styleSheet);
    return std::nullopt;
  }
  // Handles the page's own CSS; the empty result does no harm because the output of the first pass
  // is discarded.
  std::string style(const std::string& css, const std::string& base) override {
    record(css, base);
    return {};
  }

  // The references of a style sheet at `base`.
  void record(std::string_view css, const std::string& base) {
    for (const StyleReference& reference : styleReferences(css)) {
      // Already carries its content, so there is nothing to fetch.
      if (reference.address.starts_with("data:")) continue;
      if (std::optional<std::string> url = resolved(reference.address, base)) {
        add(*url,
            reference.kind == StyleReference::Kind::import ? Want::styleSheet : Want::picture);
      }
    }
  }

  // Empties the list but keeps seen_, so an address is handed out once only. That is what ends the
  // loop in make when two style sheets import each other.
  std::vector<std::pair<std::string, Want>> take() { return std::exchange(wanted_, {}); }

 private:
  void add(const std::string& url, Want want) {
    // The fragment is cut as Inliner::strip cuts it; if the two differed, the second pass would
    // not find what was fetched. The first want recorded for an address stands.
    std::string key = url;
    if (const std::size_t hash = key.find('#'); hash != std::string::npos) key.resize(hash);
    if (seen_.insert(key).second) wanted_.emplace_back(key, want);
  }

  std::set<std::string> seen_;
  std::vector<std::pair<std::string, Want>> wanted_;
};

// The second pass: every resource from what was fetched, within the size
// the whole archive may reach.
class Inliner : public ArchiveResources {
 public:
  Inliner(const ResourceFetcher& fetched, const ArchiveLimits& limits, std::int64_t budget)
      : fetched_(fetched), limits_(limits), budget_(budget) {}

  std::optional<std::string> picture(const std::string& url) override {
    const Fetched* resource = fetched_.find(strip(url));
    if (resource == nullptr) return std::nullopt;
    // The address may have been fetched as a style sheet, whose text must not be put in as a
    // picture.
    if (!resource->mimeType.starts_with("image/") && !isFontType(resource->mimeType)) {
      return std::nullopt;
    }
    std::string data = "data:" + resource->mimeType + ";base64," + base64(resource->bytes);
    // The encoded size counts, as that is what gets written: base64 turns 3 bytes into 4
    // characters, so a 3 MB picture spends about 4 MB. A picture used twice is charged twice. One
    // that does not fit leaves the budget alone, so a smaller one after it may still go in.
    if (static_cast<std::int64_t>(data.size()) > budget_) return std::nullopt;
    budget_ -= static_cast<std::int64_t>(data.size());
    return data;
  }

  std::optional<std::string> styleSheet(const std::string& url) override {
    const Fetched* sheet = fetched_.find(strip(url));
    if (sheet == nullptr) return std::nullopt;
    // The sheet's own address is the base, since its relative references are resolved against it
    // and not against the page.
    return styleElementText(rewrite(PageCharset::toUTF8(sheet->bytes), strip(url), 0));
  }

  std::string style(const std::string& css, const std::string& base) override {
    return rewrite(css, base, 0);
  }

 private:
  static std::string strip(const std::string& url) {
    const std::size_t hash = url.find('#');
    return hash == std::string::npos ? url : url.substr(0, hash);
  }

  // Puts imported sheets in place of their import rules by calling itself, with depth counting the
  // imports above the current text.
  std::string rewrite(std::string_view css, const std::string& base, int depth) {
    return rewriteStyleSheet(css, [&](const StyleReference& reference) -> std::string {
      if (reference.kind == StyleReference::Kind::url) {
        if (reference.address.starts_with("data:"))
          return std::string(css.substr(reference.start, reference.end - reference.start));
        std::optional<std::string> url = resolved(reference.address, base);
        std::optional<std::string> data = url ? picture(*url) : std::nullopt;
        // Without data the word none takes the place of the url(), so the archive does not reach
        // out for it. Neither the cleaned type nor base64 holds a quote that could end the string
        // early.
        return data ? "url(\"" + *data + "\")" : "none";
      }
      std::optional<std::string> url = resolved(reference.address, base);
      // The depth test also ends circular imports, which fetching alone does not: with a limit of
      // 4, a sheet importing itself is expanded at depths 0 to 3 and its import is dropped at
      // depth 4.
      const Fetched* sheet = url && depth < limits_.imports ? fetched_.find(*url) : nullptr;
      if (sheet == nullptr) return {};
      std::string inner = rewrite(PageCharset::toUTF8(sheet->bytes), *url, depth + 1);
      // The import's media condition must survive the merge: a sheet imported for print becomes
      // @media print{...} and does not apply on screen.
      return reference.media.empty() ? inner : "@media " + reference.media + "{" + inner + "}";
    });
  }

  const ResourceFetcher& fetched_;
  const ArchiveLimits& limits_;
  std::int64_t budget_;
};

}  // namespace

ArchivedPage PageArchive::make(const HTTPSession& session, const std::string& address,
                               std::stop_token stop, const ArchiveLimits& limits) {
  const std::string url = PublicURL::validate(address, true, session.addressPolicy());
  auto check = [](const HTTPResponse& response) {
    const bool html =
        response.mimeType == "text/html" || response.mimeType == "application/xhtml+xml";
    if (response.status < 200 || response.status > 299 || !html) {
      throw StowletError("The website did not return a page to keep.");
    }
  };
  // Nothing catches a failure here, unlike one of a resource: without the page there is no
  // archive. A page over the limit is refused rather than cut short.
  StreamingTransfer::Result page = StreamingTransfer::run(
      session, HTTPRequest{url}, limits.page,
      StreamingTransfer::Overflow::fail("The page is larger than " +
                                        numberText(static_cast<double>(limits.page) / 1'048'576) +
                                        " MB, more than an archive keeps."),
      std::nullopt, check, stop);

  ArchivedPage archived;
  // Relative references are resolved from where the page was finally found, so the redirected
  // address has to be settled before the base is computed.
  archived.url = page.response.url.empty() ? url : page.response.url;
  const std::string markup = PageCharset::toUTF8(page.data);
  // Has to come before the tree is built, since building it is the costly step.
  if (markupDepthBound(markup) > kDeepestMarkup) {
    throw StowletError("The page nests its elements too deeply to keep.");
  }
  const GumboTree tree(markup);
  const std::string base = ArchivedPageWriter::baseOf(tree, archived.url);

  // What the page names, then what its style sheets name, level by level.
  Recorder recorder;
  // Only the recorder's list is wanted; the written HTML is dropped. The base must be the one used
  // in the second pass.
  ArchivedPageWriter(recorder, base).write(tree);
  ResourceFetcher fetcher(session, limits, stop);
  std::vector<std::pair<std::string, Want>> wanted = recorder.take();
  for (int level = 0; !wanted.empty(); ++level) {
    // With 4 imports allowed, levels 0 to 4 fetch style sheets. Level 5 fetches only the pictures
    // and fonts named by the sheets of level 4, so nothing new follows and the loop ends.
    if (level > limits.imports) {
      std::erase_if(wanted, [](const auto& entry) { return entry.second == Want::styleSheet; });
    }
    fetcher.fetch(wanted);
    for (const auto& [resource, want] : wanted) {
      if (want != Want::styleSheet) continue;
      if (const Fetched* sheet = fetcher.find(resource)) {
        recorder.record(PageCharset::toUTF8(sheet->bytes), resource);
      }
    }
    wanted = recorder.take();
  }

  // The page's own bytes are taken off first; what remains is for the data: addresses.
  Inliner inliner(fetcher, limits, limits.total - static_cast<std::int64_t>(page.data.size()));
  archived.html = ArchivedPageWriter(inliner, base).write(tree);
  const ReadablePage readable = ReadableText::read(tree);
  archived.title = readable.title;
  archived.text = readable.text;
  archived.resourcesKept = fetcher.kept();
  archived.resourcesLeftOut = fetcher.leftOut();
  return archived;
}

}  // namespace stowlet
