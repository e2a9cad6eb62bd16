/*
 * Renders text into test files with Cairo and Pango: as a picture, as a PDF of drawn text, or as a
 * PDF whose pages are noisy images. Pictures and scans share drawPicture, which measures the text,
 * centres it and turns it, while the text PDF calls drawText directly. Cairo draws pictures and
 * scans on in-memory surfaces; JPEG output then goes through a temporary PNG that libvips
 * converts.
 */
#include "support/TextPictures.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>

#include "media/VipsHandles.h"
#include "support/PictureFixtures.h"

namespace fs = std::filesystem;

namespace stowlet::test {
namespace {

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
  void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
using Cairo = std::unique_ptr<cairo_t, CairoDestroy>;

void makeParent(const fs::path& file) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
}

// Lays `text` out in `font` at the current point; returns its size.
void drawText(cairo_t* cairo, const std::string& text, const std::string& font, double* width,
              double* height, bool draw = true) {
  // No layout width is set, so lines break only at newlines in the text. With `draw` false the
  // text is measured and nothing is painted.
  PangoLayout* layout = pango_cairo_create_layout(cairo);
  PangoFontDescription* description = pango_font_description_from_string(font.c_str());
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  pango_layout_set_text(layout, text.c_str(), -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  *width = w;
  *height = h;
  if (draw) pango_cairo_show_layout(cairo, layout);
  g_object_unref(layout);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// The lines centred on the surface, turned by `degrees`.
void drawPicture(cairo_t* cairo, const TextPicture& picture, int width, int height) {
  const std::string text = joined(picture.lines);
  double textWidth = 0, textHeight = 0;
  drawText(cairo, text, picture.font, &textWidth, &textHeight, false);
  cairo_save(cairo);
  // Moving the origin to the centre first makes the rotation pivot there. Positive degrees turn
  // clockwise, as Cairo's y axis points down.
  cairo_translate(cairo, width / 2.0, height / 2.0);
  cairo_rotate(cairo, picture.degrees * std::numbers::pi / 180.0);
  if (picture.photoSeed != 0) {
    cairo_set_source_rgba(cairo, 1, 1, 1, 0.85);
    // The panel reaches 20 units past the text on the left and right and 14 above and below, so
    // 200 × 40 text gets 240 × 68. It is drawn in the turned frame and tilts with the text.
    cairo_rectangle(cairo, -textWidth / 2 - 20, -textHeight / 2 - 14, textWidth + 40,
                    textHeight + 28);
    cairo_fill(cairo);
  }
  const double level = picture.whiteOnDark ? 0.92 : 0.08;
  cairo_set_source_rgb(cairo, level, level, level);
  // This has to follow the panel, because cairo_fill clears the path and with it the current
  // point, where the layout is drawn.
  cairo_move_to(cairo, -textWidth / 2, -textHeight / 2);
  drawText(cairo, text, picture.font, &textWidth, &textHeight);
  cairo_restore(cairo);
}

}  // namespace

void writeTextPicture(const fs::path& file, const TextPicture& picture) {
  makeParent(file);
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height));
  Cairo cairo(cairo_create(surface.get()));
  if (picture.photoSeed != 0) {
    // For page.jpg this is page.scene.png in the same folder. Its pixels are in memory once
    // loaded, so the file can go before painting.
    const fs::path scene = fs::path(file).replace_extension(".scene.png");
    writePhotoScene(scene, picture.photoSeed, picture.width, picture.height);
    Surface photo(cairo_image_surface_create_from_png(scene.c_str()));
    fs::remove(scene);
    cairo_set_source_surface(cairo.get(), photo.get(), 0, 0);
  } else if (picture.whiteOnDark) {
    cairo_set_source_rgb(cairo.get(), 0.12, 0.13, 0.15);
  } else {
    cairo_set_source_rgb(cairo.get(), 1, 1, 1);
  }
  cairo_paint(cairo.get());
  drawPicture(cairo.get(), picture, picture.width, picture.height);
  cairo_surface_flush(surface.get());
  // Only the exact extension .jpg leads to JPEG; any other name gets PNG data.
  if (file.extension() != ".jpg") {
    if (cairo_surface_write_to_png(surface.get(), file.c_str()) != CAIRO_STATUS_SUCCESS) {
      throw std::runtime_error("could not write " + file.string());
    }
    return;
  }
  const fs::path png = fs::path(file).replace_extension(".tmp.png");
  cairo_surface_write_to_png(surface.get(), png.c_str());
  if (!startVips()) throw std::runtime_error("libvips did not start");
  VipsImagePtr image(vips_image_new_from_file(png.c_str(), nullptr));
  if (!image || vips_jpegsave(image.get(), file.c_str(), "Q", 85, nullptr) != 0) {
    vips_error_clear();
    throw std::runtime_error("could not write " + file.string());
  }
  // libvips may read the PNG lazily, so the image is released before its file is deleted.
  image.reset();
  fs::remove(png);
}

void writeTextPDF(const fs::path& file, const std::vector<std::string>& pages) {
  makeParent(file);
  // Cairo finishes the PDF when its surface is destroyed, so the file is complete only after this
  // function returns.
  Surface surface(cairo_pdf_surface_create(file.c_str(), 595, 842));
  Cairo cairo(cairo_create(surface.get()));
  for (const std::string& page : pages) {
    cairo_move_to(cairo.get(), 60, 80);
    cairo_set_source_rgb(cairo.get(), 0, 0, 0);
    double width = 0, height = 0;
    drawText(cairo.get(), page, "DejaVu Serif 14", &width, &height);
    cairo_show_page(cairo.get());
  }
}

void writeScannedPDF(const fs::path& file, const std::vector<std::string>& pages) {
  makeParent(file);
  // A4 at 150 dots an inch, as an office scanner's default.
  constexpr int kWidth = 1240;
  constexpr int kHeight = 1754;
  Surface surface(cairo_pdf_surface_create(file.c_str(), 595, 842));
  Cairo cairo(cairo_create(surface.get()));
  // The fixed seed repeats the same noise on every run, while one generator runs on through the
  // pages, so each gets its own stretch of the sequence.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> noise(-18, 18);
  for (const std::string& page : pages) {
    Surface scan(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight));
    Cairo pen(cairo_create(scan.get()));
    cairo_set_source_rgb(pen.get(), 0.93, 0.92, 0.89);
    cairo_paint(pen.get());
    TextPicture text;
    text.lines = {page};
    text.font = "DejaVu Serif 30";
    text.degrees = 0.8;
    // Passing a third of the height puts the text's centre at y = 292, in the upper part of the
    // page.
    drawPicture(pen.get(), text, kWidth, kHeight / 3);
    // Pending drawing must reach the pixels before they are edited directly;
    // cairo_surface_mark_dirty afterwards tells Cairo that they changed.
    cairo_surface_flush(scan.get());
    unsigned char* data = cairo_image_surface_get_data(scan.get());
    const int stride = cairo_image_surface_get_stride(scan.get());
    for (int y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < kWidth; ++x) {
        // One offset serves all three channels, so the noise shifts brightness and adds no
        // coloured specks: paper red 237 with +18 becomes 255. Clamping keeps a channel from
        // spilling into its neighbour's bits.
        const int change = noise(random);
        std::uint32_t pixel = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
          const int channel = static_cast<int>((row[x] >> shift) & 0xFF) + change;
          pixel |= static_cast<std::uint32_t>(std::clamp(channel, 0, 255)) << shift;
        }
        row[x] = pixel;
      }
    }
    cairo_surface_mark_dirty(scan.get());
    cairo_save(cairo.get());
    // Maps pixels to points, 595 / 1240 or about 0.48, so the scan fills the page. Without the
    // save and restore the scale would multiply, and the second page would shrink to about 0.23.
    cairo_scale(cairo.get(), 595.0 / kWidth, 842.0 / kHeight);
    cairo_set_source_surface(cairo.get(), scan.get(), 0, 0);
    cairo_paint(cairo.get());
    cairo_restore(cairo.get());
    cairo_show_page(cairo.get());
  }
}

}  // namespace stowlet::test
