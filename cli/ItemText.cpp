/*
 * Describes a library item for a reader, as one aligned line or as a full list of labelled fields.
 * Both forms take their kind from kindWord, while the listing also uses displayTitle to find a
 * name when the title is missing or says little. Stored text goes through terminalText or oneLine
 * before it is written, and colour is added outside that step. Without a TerminalOutput the same
 * text comes out plain.
 */
#include "ItemText.h"

#include <cstdio>

#include "Formatting.h"
#include "TerminalOutput.h"
#include "files/LibraryPaths.h"

namespace stowlet::cli {
namespace {

// A post's page gives it a title every post of that site or author shares
// ("x.com", "Some One on X"): its own words tell it apart instead.
bool sharedPostTitle(const LibraryItem& item) {
  if (item.sourceURL) {
    const std::string& address = *item.sourceURL;
    const std::size_t start = address.find("://");
    if (start != std::string::npos) {
      const std::size_t end = address.find('/', start + 3);
      if (item.title == address.substr(start + 3, end == std::string::npos ? std::string::npos
                                                                           : end - start - 3)) {
        return true;
      }
    }
  }
  return item.author && item.title.starts_with(*item.author + " on ");
}

constexpr std::size_t kTitleWidth = 60;
constexpr const char* kIndent = "  ";

std::string mediaWord(MediaKind kind) {
  switch (kind) {
    case MediaKind::image:
      return "photo";
    case MediaKind::video:
      return "video";
    case MediaKind::gif:
      return "gif";
    case MediaKind::file:
      return "file";
  }
  // Reached only by a value outside the kinds listed above, which is shown as a file.
  return "file";
}

std::string number(double value) {
  char text[32];
  // %g drops trailing zeros and keeps six significant digits, so 800.0 shows as "800" and 12.5 as
  // "12.5", while 1234567 would turn into "1.23457e+06".
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// "image, 1.2 MB, 800 × 600, 12.5 s"
std::string attachmentFacts(const Attachment& attachment) {
  std::string facts = toString(attachment.kind);
  // The check also guards the cast below: a negative count would wrap to a huge unsigned size.
  if (attachment.byteCount > 0) {
    facts += ", " + humanBytes(static_cast<std::uint64_t>(attachment.byteCount));
  }
  if (attachment.width > 0 && attachment.height > 0) {
    facts += ", " + number(attachment.width) + timesSign() + number(attachment.height);
  }
  if (attachment.duration) facts += ", " + number(*attachment.duration) + " s";
  if (attachment.role != AssetRole::original)
    facts += ", " + std::string(toString(attachment.role));
  return facts;
}

// Each line of `text` indented under its label.
void writeBlock(const std::string& label, const std::string& text, std::ostream& out) {
  out << label << ":\n";
  std::size_t start = 0;
  // The bound includes the size itself so that a final empty line is kept. For "a\n" the first
  // pass writes "a" and sets start to 2, the size; the second writes an empty line and stops. An
  // empty text still writes one indented blank line.
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    out << kIndent << terminalText(text.substr(start, end == std::string::npos ? end : end - start))
        << "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// Catches the exception for a refused path, so one bad attachment doesn't cut off the rest of the
// item's details.
std::string managedFile(const LibraryPaths& paths, const std::string& relative) {
  try {
    return paths.resolve(relative).string();
  } catch (const std::exception&) {
    // A stored path the library refuses to follow is shown as stored.
    return relative + " (outside the library; not opened)";
  }
}

}  // namespace

std::string kindWord(const LibraryItem& item) {
  // Tested before the source, so a web item with such a key is a "photo" and not a "link".
  if (item.dedupeKey.starts_with("image:")) return "photo";
  if (item.source == SourceKind::web) {
    // A video saved from a page's menu is filed under the page, but it is
    // what the person kept; a page's own pictures leave it a link.
    for (const Attachment& attachment : item.attachments) {
      if (attachment.role == AssetRole::original &&
          (attachment.kind == MediaKind::video || attachment.kind == MediaKind::gif)) {
        return mediaWord(attachment.kind);
      }
    }
    return "link";
  }
  // For items that are not from the web, the primary attachment decides; without one, a local item
  // is a "file" and the others are "text".
  if (const Attachment* primary = item.primary()) return mediaWord(primary->kind);
  return item.source == SourceKind::local ? "file" : "text";
}

std::string displayTitle(const LibraryItem& item) {
  // A title is passed over only when the item is a post, has text to show instead and the title is
  // a shared one. A post without text keeps even a shared title.
  if (!item.title.empty() && !(item.postID && !item.text.empty() && sharedPostTitle(item))) {
    return item.title;
  }
  // The text is returned whole, line breaks included. itemLine and ItemTemplate::render both put
  // it through oneLine, and a new caller that needs one line must do the same.
  if (!item.text.empty()) return item.text;
  if (const Attachment* primary = item.primary(); primary && !primary->filename.empty()) {
    return primary->filename;
  }
  if (item.sourceURL) return *item.sourceURL;
  return "(untitled)";
}

std::string itemLine(const LibraryItem& item, const TerminalOutput* output) {
  const auto paint = [output](const std::string& text, Paint paint) {
    return output != nullptr ? output->painted(text, paint) : text;
  };
  const std::string kind = kindWord(item);
  // Pads the kind to five characters, so "gif" gets two spaces and "photo" none. The bare word is
  // measured because colour codes would count as characters, and the comparison keeps the unsigned
  // subtraction from wrapping on a longer word.
  const std::string padding(kind.size() < 5 ? 5 - kind.size() : 0, ' ');
  return paint(item.id.substr(0, 8), Paint::id) + "  " +
         paint(localDate(item.capturedAt), Paint::date) + "  " + paint(kind, Paint::kind) +
         padding + "  " + oneLine(displayTitle(item), kTitleWidth) + dotSeparator() +
         terminalText(item.sourceLabel());
}

void writeItemDetails(const LibraryItem& item,
                      const std::map<std::string, std::string>& collections,
                      const LibraryPaths& paths, std::ostream& out, const TerminalOutput* output) {
  const auto line = [&out](const char* label, const std::string& value) {
    out << label << ": " << terminalText(value) << "\n";
  };
  // Colour goes around the text already escaped, so its own codes are obeyed.
  const auto paintedLine = [&out, output](const char* label, const std::string& value,
                                          Paint paint) {
    const std::string shown = terminalText(value);
    out << label << ": " << (output != nullptr ? output->painted(shown, paint) : shown) << "\n";
  };
  line("Title", item.title.empty() ? "(none)" : oneLine(item.title, 2000));
  paintedLine("Id", item.id, Paint::id);
  paintedLine("Kind", kindWord(item) + " from " + item.sourceLabel(), Paint::kind);
  if (item.sourceURL) line("Address", *item.sourceURL);
  if (item.author || item.handle) {
    std::string who = item.author.value_or("");
    // With author "Some One" and handle "someone" this gives "Some One (@someone)"; with no author
    // it gives "@someone". Both tests of who see it before anything is appended, so the brackets
    // always match.
    if (item.handle) who += (who.empty() ? "@" : " (@") + *item.handle + (who.empty() ? "" : ")");
    line("Author", who);
  }
  paintedLine("Saved", localDateTime(item.capturedAt), Paint::date);
  if (item.publishedAt) line("Published", *item.publishedAt);
  if (item.isFavourite) line("Favourite", "yes");
  if (item.trashedAt) line("In the trash since", localDateTime(*item.trashedAt));
  if (item.boardHiddenAt) line("Off the main board since", localDateTime(*item.boardHiddenAt));
  if (!item.tags.empty()) {
    std::string tags;
    for (const std::string& tag : item.tags) tags += (tags.empty() ? "" : ", ") + tag;
    line("Tags", tags);
  }
  if (!item.collectionIDs.empty()) {
    std::string names;
    for (const std::string& id : item.collectionIDs) {
      const auto found = collections.find(id);
      // An id missing from the map is shown as the id itself, so the membership isn't hidden.
      names += (names.empty() ? "" : ", ") + (found == collections.end() ? id : found->second);
    }
    line("Collections", names);
  }
  if (item.isPartial) line("Partial", "yes, some of it could not be saved");
  if (item.captureNote) line("Note", *item.captureNote);
  if (!item.notes.empty()) writeBlock("Notes", item.notes, out);
  if (!item.text.empty()) writeBlock("Text", item.text, out);
  if (item.quotedPost && item.quotedPost->text) {
    std::string label = "Quoting";
    if (item.quotedPost->handle) label += " @" + *item.quotedPost->handle;
    writeBlock(label, *item.quotedPost->text, out);
  }
  for (std::size_t i = 0; i < item.thread.size(); ++i) {
    // Numbers follow the position in the thread, so a post without text leaves a gap: text in the
    // first and third gives "Thread 1" and "Thread 3".
    if (item.thread[i].text) {
      writeBlock("Thread " + std::to_string(i + 1), *item.thread[i].text, out);
    }
  }
  // Returns from the whole function, so a field added later for every item belongs above this
  // line.
  if (item.attachments.empty()) return;
  out << "Attachments:\n";
  for (std::size_t i = 0; i < item.attachments.size(); ++i) {
    const Attachment& attachment = item.attachments[i];
    out << kIndent << i + 1 << ". "
        << (attachment.filename.empty() ? std::string("(no name)")
                                        : terminalText(attachment.filename))
        << ": " << attachmentFacts(attachment) << "\n";
    // An attachment without a path has no managed file; its remote address and error, when
    // present, are still shown below.
    if (attachment.path) {
      out << kIndent << "   File: " << terminalText(managedFile(paths, *attachment.path)) << "\n";
    } else {
      out << kIndent << "   File: not in the library\n";
    }
    if (attachment.remoteURL) {
      out << kIndent << "   From: " << terminalText(*attachment.remoteURL) << "\n";
    }
    if (attachment.error) out << kIndent << "   Error: " << terminalText(*attachment.error) << "\n";
  }
}

}  // namespace stowlet::cli
