/*
 * Compiles a --format text once into a list of parts, then fills it in for each item. The
 * constructor reads the text from left to right, collecting plain characters and looking field
 * names up in kFields, so a bad template fails before any item is printed. A part holds either
 * literal text or an index into that table, and render joins them in order.
 */
#include "ItemTemplate.h"

#include <array>
#include <limits>
#include <string_view>

#include "ErrorText.h"
#include "Formatting.h"
#include "ItemText.h"

namespace stowlet::cli {
namespace {

std::string joinedTags(const LibraryItem& item) {
  std::string tags;
  for (const std::string& tag : item.tags) tags += (tags.empty() ? "" : ",") + tag;
  return tags;
}

struct FieldDefinition {
  const char* name;
  std::string (*value)(const LibraryItem&);
};

// In the order help lists them.
const std::array<FieldDefinition, 11> kFields = {{
    {"id", [](const LibraryItem& item) { return item.id; }},
    {"short", [](const LibraryItem& item) { return item.id.substr(0, 8); }},
    {"title", [](const LibraryItem& item) { return displayTitle(item); }},
    {"kind", [](const LibraryItem& item) { return kindWord(item); }},
    {"source", [](const LibraryItem& item) { return item.sourceLabel(); }},
    {"url", [](const LibraryItem& item) { return item.sourceURL.value_or(""); }},
    {"captured", [](const LibraryItem& item) { return localDateTime(item.capturedAt); }},
    {"date", [](const LibraryItem& item) { return localDate(item.capturedAt); }},
    {"published", [](const LibraryItem& item) { return item.publishedAt.value_or(""); }},
    {"author", [](const LibraryItem& item) { return item.author.value_or(""); }},
    {"tags", joinedTags},
}};

// Returns the index that Part stores, or -1 for an unknown name; the constructor turns that into a
// UsageError, so -1 in a part is left to mean literal text.
int fieldNamed(std::string_view name) {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (name == kFields[i].name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::string ItemTemplate::fieldList() {
  std::string list;
  for (const FieldDefinition& field : kFields) {
    list += (list.empty() ? "{" : ", {") + std::string(field.name) + "}";
  }
  return list;
}

ItemTemplate::ItemTemplate(const std::string& text) {
  std::string literal;
  const auto flush = [&] {
    // Moves the pending text into a part of its own, skipping empty runs. A moved-from string has
    // unspecified contents, so it is cleared before it is used again.
    if (!literal.empty()) parts_.push_back(Part{std::move(literal), -1});
    literal.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The zero character stands for the end of the text, so a brace or backslash in last place
    // matches no pair.
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    // Doubled braces are tested before single ones, or an escape would be taken for a field.
    // "{{{id}}}" reads as a literal brace, the field id and another literal brace. A backslash
    // before anything but t or n falls through and stays as written.
    if ((c == '{' && next == '{') || (c == '}' && next == '}')) {
      literal += c;
      ++i;
    } else if (c == '\\' && (next == 't' || next == 'n')) {
      literal += next == 't' ? '\t' : '\n';
      ++i;
    } else if (c == '{') {
      const std::size_t close = text.find('}', i + 1);
      if (close == std::string::npos) {
        throw UsageError("--format has a { without its }; write {{ for a brace.");
      }
      const std::string name = text.substr(i + 1, close - i - 1);
      const int field = fieldNamed(name);
      if (field < 0) {
        throw UsageError("--format has no field {" + name + "}; the fields are " + fieldList() +
                         ".");
      }
      flush();
      parts_.push_back(Part{{}, field});
      // Lands on the closing brace; the loop's own step then moves past it.
      i = close;
    } else if (c == '}') {
      throw UsageError("--format has a } without its {; write }} for a brace.");
    } else {
      literal += c;
    }
  }
  flush();
}

std::string ItemTemplate::render(const LibraryItem& item) const {
  std::string line;
  for (const Part& part : parts_) {
    // A field index here came from fieldNamed, so it lies within kFields.
    if (part.field < 0) {
      line += part.literal;
    } else {
      // Line breaks as spaces, so that an item is one line.
      line += oneLine(kFields[static_cast<std::size_t>(part.field)].value(item),
                      std::numeric_limits<std::size_t>::max());
    }
  }
  return line;
}

}  // namespace stowlet::cli
