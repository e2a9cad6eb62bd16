#include "media/PdfFirstPage.h"

#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "media/GLibHandles.h"

namespace stowlet {
namespace {

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
  void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};

}  // namespace

struct PdfFirstPage::Handles {
  std::unique_ptr<PopplerDocument, GObjectUnref> document;
  std::unique_ptr<PopplerPage, GObjectUnref> page;
};

PdfFirstPage::PdfFirstPage(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {
  // Poppler exposes the crop box, which is the media box unless the file
  // narrows it; the size is the box's own, before any page rotation.
  PopplerRectangle box{};
  poppler_page_get_crop_box(handles_->page.get(), &box);
  width_ = std::abs(box.x2 - box.x1);
  height_ = std::abs(box.y2 - box.y1);
}

PdfFirstPage::~PdfFirstPage() = default;

std::unique_ptr<PdfFirstPage> PdfFirstPage::open(const std::filesystem::path& file) {
  GError* rawError = nullptr;
  std::unique_ptr<char, GFreeDeleter> uri(g_filename_to_uri(file.c_str(), nullptr, &rawError));
  std::unique_ptr<GError, GErrorFree> error(rawError);
  if (!uri) return nullptr;
  auto handles = std::make_unique<Handles>();
  rawError = nullptr;
  handles->document.reset(poppler_document_new_from_file(uri.get(), nullptr, &rawError));
  error.reset(rawError);
  if (!handles->document || poppler_document_get_n_pages(handles->document.get()) < 1) {
    return nullptr;
  }
  handles->page.reset(poppler_document_get_page(handles->document.get(), 0));
  if (!handles->page) return nullptr;
  return std::unique_ptr<PdfFirstPage>(new PdfFirstPage(std::move(handles)));
}

std::optional<Bitmap> PdfFirstPage::render(int maxWidth, int maxHeight) const {
  double pageWidth = 0, pageHeight = 0;  // as shown, with the page's rotation
  poppler_page_get_size(handles_->page.get(), &pageWidth, &pageHeight);
  if (!(pageWidth > 0) || !(pageHeight > 0)) return std::nullopt;
  const double scale = std::min(maxWidth / pageWidth, maxHeight / pageHeight);
  Bitmap bitmap;
  bitmap.width = std::clamp(static_cast<int>(std::lround(pageWidth * scale)), 1, maxWidth);
  bitmap.height = std::clamp(static_cast<int>(std::lround(pageHeight * scale)), 1, maxHeight);

  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap.width, bitmap.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  std::unique_ptr<cairo_t, CairoDestroy> cairo(cairo_create(surface.get()));
  if (cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  // Pages are transparent where nothing is drawn; paper is white.
  cairo_set_source_rgb(cairo.get(), 1, 1, 1);
  cairo_paint(cairo.get());
  cairo_scale(cairo.get(), scale, scale);
  poppler_page_render(handles_->page.get(), cairo.get());
  if (cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  cairo_surface_flush(surface.get());

  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  if (!data) return std::nullopt;
  const int stride = cairo_image_surface_get_stride(surface.get());
  bitmap.rgb.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 3);
  for (int y = 0; y < bitmap.height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    std::uint8_t* out = &bitmap.rgb[static_cast<std::size_t>(y) * bitmap.width * 3];
    for (int x = 0; x < bitmap.width; ++x) {
      const std::uint32_t pixel = row[x];  // xRGB in native byte order
      out[x * 3] = static_cast<std::uint8_t>(pixel >> 16);
      out[x * 3 + 1] = static_cast<std::uint8_t>(pixel >> 8);
      out[x * 3 + 2] = static_cast<std::uint8_t>(pixel);
    }
  }
  return bitmap;
}

}  // namespace stowlet
