#include "board/ModuleBundle.h"

#include <regex>
#include <set>
#include <vector>

#include "support/StowletError.h"

namespace stowlet {
namespace {

struct Import {
  std::string module;
  std::string names;  // a destructuring list, "a, b: c"; empty for a bare import
};

struct Module {
  std::vector<Import> imports;
  std::vector<std::string> exports;
  std::string body;  // the text without its imports and export keywords
};

// Made on first use, not when the program starts: every command links this
// file, and only an export with its board bundles modules.
const std::regex& namedImport() {
  // Group 1 is the list and group 2 the file name. Only single quotes and a "./" path without
  // folders match.
  static const std::regex pattern(R"(^import\s*\{([^}]*)\}\s*from\s*'\./([\w.-]+)';\s*$)");
  return pattern;
}
const std::regex& bareImport() {
  static const std::regex pattern(R"(^import\s*'\./([\w.-]+)';\s*$)");
  return pattern;
}
const std::regex& exportKeyword() {
  // Captures the declared name. A default export or an export list does not match, which makes
  // parse throw.
  static const std::regex pattern(
      R"(^export\s+(?:async\s+)?(?:function\*?|const|let|class)\s+([\w$]+))");
  return pattern;
}

// "a, b as c" as a destructuring list, "a, b: c".
std::string destructuring(const std::string& list) {
  static const std::regex renamed(R"(\s+as\s+)");
  std::string names = std::regex_replace(list, renamed, ": ");
  // Line breaks of a wrapped import list are only spacing.
  for (char& c : names) {
    if (c == '\n') c = ' ';
  }
  return names;
}

// Works line by line and looks only at how a line starts, so an indented import or export is
// copied as plain body text.
Module parse(const std::string& name, const std::string& text) {
  Module module;
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t end = text.find('\n', position);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(position, end - position);
    if (line.starts_with("import")) {
      // A wrapped import list ends at its semicolon.
      while (line.find(';') == std::string::npos && end < text.size()) {
        const std::size_t next = text.find('\n', end + 1);
        const std::size_t stop = next == std::string::npos ? text.size() : next;
        line += '\n';
        line.append(text, end + 1, stop - end - 1);
        // Moves the end past the joined lines, so the outer loop goes on after the whole import.
        end = stop;
      }
      std::smatch match;
      if (std::regex_match(line, match, namedImport())) {
        module.imports.push_back({match[2], destructuring(match[1])});
      } else if (std::regex_match(line, match, bareImport())) {
        module.imports.push_back({match[1], ""});
      } else {
        throw StowletError("The page module " + name + " has an import that cannot be bundled.");
      }
      module.body += "\n";
    } else if (line.starts_with("export")) {
      std::smatch match;
      if (!std::regex_search(line, match, exportKeyword())) {
        throw StowletError("The page module " + name + " has an export that cannot be bundled.");
      }
      module.exports.push_back(match[1]);
      // Drops the keyword and the spaces after it: "export const a = 1;" leaves "const a = 1;" in
      // the body, and "a" goes into exports.
      module.body += line.substr(line.find_first_not_of(' ', 6)) + "\n";
    } else {
      module.body += line + "\n";
    }
    position = end + 1;
  }
  return module;
}

class Bundler {
 public:
  explicit Bundler(const ModuleBundleSource& source) : source_(source) {}

  std::string bundle(std::string_view entry) {
    visit(std::string(entry));
    return "'use strict';\n(() => {\nconst modules = {};\n" + out_ + "})();\n";
  }

 private:
  std::string actual(const std::string& name) const {
    const auto standIn = source_.standIns.find(name);
    return standIn == source_.standIns.end() ? name : standIn->second;
  }

  void visit(const std::string& requested) {
    const std::string name = actual(requested);
    if (done_.contains(name)) return;
    // A module is in visiting_ from here until its function is written. Meeting it again in that
    // time means it imports itself through others; meeting it later is caught by done_ above.
    if (!visiting_.insert(name).second) {
      throw StowletError("The page modules import each other in a cycle through " + name + ".");
    }
    const std::optional<std::string> text = source_.read(name);
    if (!text) throw StowletError("The page module " + name + " is missing.");
    const Module module = parse(name, *text);
    for (const Import& import : module.imports) visit(import.module);

    out_ += "modules['" + name + "'] = (() => {\n";
    for (const Import& import : module.imports) {
      // A bare import needs no names, but its module was visited above and so still runs first.
      if (import.names.empty()) continue;
      out_ += "const {" + import.names + "} = modules['" + actual(import.module) + "'];\n";
    }
    out_ += module.body;
    // Exports a and b give "return { a, b };", which hands importers the values as they stand once
    // the body has run.
    out_ += "return {";
    for (std::size_t i = 0; i < module.exports.size(); ++i) {
      out_ += i ? ", " : " ";
      out_ += module.exports[i];
    }
    out_ += " };\n})();\n";
    visiting_.erase(name);
    done_.insert(name);
  }

  const ModuleBundleSource& source_;
  std::set<std::string> visiting_;
  std::set<std::string> done_;
  std::string out_;
};

}  // namespace

std::string bundleModules(std::string_view entry, const ModuleBundleSource& source) {
  return Bundler(source).bundle(entry);
}

}  // namespace stowlet
