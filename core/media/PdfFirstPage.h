// The first page of a PDF original: its size in points and a small
// rendering. Owns its Poppler document; one thread at a time per object.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "media/Bitmap.h"

namespace stowlet {

class PdfFirstPage {
 public:
  // Absent when the file cannot be opened as a PDF or has no page.
  static std::unique_ptr<PdfFirstPage> open(const std::filesystem::path& file);
  ~PdfFirstPage();
  PdfFirstPage(const PdfFirstPage&) = delete;
  PdfFirstPage& operator=(const PdfFirstPage&) = delete;

  // Width and height of the page's media box, in points.
  double width() const { return width_; }
  double height() const { return height_; }

  // The page's media box as shown, on white, scaled to fit maxWidth × maxHeight with its
  // aspect ratio kept; absent when it cannot be rendered.
  std::optional<Bitmap> render(int maxWidth, int maxHeight) const;

 private:
  struct Handles;
  PdfFirstPage(std::unique_ptr<Handles> handles, double width, double height);
  std::unique_ptr<Handles> handles_;
  double width_ = 0;
  double height_ = 0;
};

}  // namespace stowlet
