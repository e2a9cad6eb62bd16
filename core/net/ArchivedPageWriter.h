// Writes a parsed page as one self-contained, inert HTML file: no script,
// no handler, no frame, plugin or refresh, nothing the page's own markup
// could run or fetch when the file is opened; pictures, style sheets and
// fonts come from the archive as data: addresses (or are left out), links
// are absolute. The same rules decide what to ask the archive for and what
// to write, so a first pass with a recording archive learns what the page
// needs. Stateless apart from its archive; one thread.
#pragma once

#include <optional>
#include <string>

#include "net/GumboTree.h"

namespace stowlet {

// What the writer asks of the archive. Addresses are absolute.
class ArchiveResources {
 public:
  virtual ~ArchiveResources() = default;
  // The data: address standing for the picture at `url`, or nullopt to
  // leave it out.
  virtual std::optional<std::string> picture(const std::string& url) = 0;
  // The text of the linked style sheet at `url`, ready to stand in a style
  // element, or nullopt to leave it out.
  virtual std::optional<std::string> styleSheet(const std::string& url) = 0;
  // `css` (a style element's or a style attribute's text, whose addresses
  // are relative to `base`) with its references resolved by the archive.
  virtual std::string style(const std::string& css, const std::string& base) = 0;
};

class ArchivedPageWriter {
 public:
  ArchivedPageWriter(ArchiveResources& resources, std::string baseURL);

  // The page as HTML text: a doctype, then the document, UTF-8 declared.
  std::string write(const GumboTree& tree);

  // The address the page's links and resources are relative to: its own,
  // or its first base element's where that is an http(s) address.
  static std::string baseOf(const GumboTree& tree, const std::string& pageURL);

  // The one address of an <img> worth keeping: the largest candidate of its
  // srcset up to 2,048 pixels wide, else the address a lazy-loading script
  // would have put in (data-src and its kin), else src; relative as written.
  static std::optional<std::string> pictureAddress(const GumboElement& image);

 private:
  void startTag(const GumboElement& element, const std::string& name);
  // A style element holding `css` (ready to stand in one), with the media
  // list of `from`, a style or link element.
  void styleElement(const GumboElement& from, const std::string& css);
  void writeAttributes(const GumboElement& element, const std::string& name);
  void text(const GumboNode* node);
  std::optional<std::string> absolute(const char* reference) const;

  ArchiveResources& resources_;
  std::string base_;
  std::string out_;
};

}  // namespace stowlet
