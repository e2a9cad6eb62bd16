// Pictures and PDFs with known words in them, drawn here with Pango and
// Cairo: screenshots and slides in several fonts and sizes, text turned a
// little, text over a photo-like scene, a PDF with a text layer and one
// that is only scanned pictures of pages. Writers create missing folders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace stowlet::test {

struct TextPicture {
  std::vector<std::string> lines;
  std::string font = "DejaVu Sans 20";  // a Pango font description
  double degrees = 0;                   // turned clockwise about the centre
  int width = 900;
  int height = 400;
  // 0: black on white; otherwise dark text in a pale box over the photo-like
  // scene of this seed, as memes and pins are.
  unsigned photoSeed = 0;
  bool whiteOnDark = false;  // light text on a dark background, as dark themes are
};
// PNG, or JPEG (quality 85) when the name ends in .jpg.
void writeTextPicture(const std::filesystem::path& file, const TextPicture& picture);

// A PDF whose pages carry each entry of `pages` as real text (a text layer).
void writeTextPDF(const std::filesystem::path& file, const std::vector<std::string>& pages);
// A PDF of pages that are only pictures of text, as a scanner makes them:
// grey paper, a little noise, slightly turned. No text layer.
void writeScannedPDF(const std::filesystem::path& file, const std::vector<std::string>& pages);

}  // namespace stowlet::test
