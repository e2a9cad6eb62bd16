#include "media/PdfFirstPage.h"

// qpdf: this code uses std::shared_ptr and none of the older PointerHolder.
#define POINTERHOLDER_TRANSITION 4

#include <cairo.h>
#include <poppler.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "support/GLibHandles.h"

namespace stowlet {
namespace {

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
  void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};
using DocumentPtr = std::unique_ptr<PopplerDocument, GObjectUnref>;
using PagePtr = std::unique_ptr<PopplerPage, GObjectUnref>;

// A box with its corners in order.
struct Box {
  double x1, y1, x2, y2;
  double width() const { return x2 - x1; }
  double height() const { return y2 - y1; }
  bool same(const Box& other) const {
    constexpr double kTolerance = 0.01;  // points
    return std::abs(x1 - other.x1) < kTolerance && std::abs(y1 - other.y1) < kTolerance &&
           std::abs(x2 - other.x2) < kTolerance && std::abs(y2 - other.y2) < kTolerance;
  }
};

Box ordered(double xa, double ya, double xb, double yb) {
  return Box{std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)};
}

// poppler-glib renders and measures the crop box only. The first page's
// media box comes from qpdf instead, and so does a copy of that page alone
// whose crop box is its media box, for poppler to render. Streams are copied
// as they are, never decoded. Absent when qpdf cannot read what poppler can.
class MediaBoxReader {
 public:
  explicit MediaBoxReader(const std::filesystem::path& file) {
    try {
      pdf_.setSuppressWarnings(true);
      pdf_.processFile(file.c_str());
      const auto pages = QPDFPageDocumentHelper(pdf_).getAllPages();
      if (pages.empty()) return;
      page_ = pages.front();
      QPDFObjectHandle box = page_->getMediaBox();
      if (!box.isRectangle()) return;
      const auto corners = box.getArrayAsRectangle();
      box_ = ordered(corners.llx, corners.lly, corners.urx, corners.ury);
    } catch (const std::exception&) {
      box_.reset();
    }
  }

  const std::optional<Box>& box() const { return box_; }

  // The first page alone, cropped to its media box, as a PDF file's bytes.
  std::optional<std::string> pageCroppedToMediaBox() {
    try {
      QPDF single;
      single.setSuppressWarnings(true);
      single.emptyPDF();
      QPDFPageDocumentHelper pages(single);
      pages.addPage(*page_, true);
      pages.getAllPages().front().getObjectHandle().replaceKey(
          "/CropBox", QPDFObjectHandle::newFromRectangle(
                          QPDFObjectHandle::Rectangle(box_->x1, box_->y1, box_->x2, box_->y2)));
      QPDFWriter writer(single);
      writer.setOutputMemory();
      writer.setDecodeLevel(qpdf_dl_none);
      writer.setCompressStreams(false);
      writer.write();
      const auto buffer = writer.getBufferSharedPointer();
      return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

 private:
  QPDF pdf_;
  std::optional<QPDFPageObjectHelper> page_;
  std::optional<Box> box_;
};

DocumentPtr openDocument(const std::filesystem::path& file) {
  GError* rawError = nullptr;
  std::unique_ptr<char, GFreeDeleter> uri(g_filename_to_uri(file.c_str(), nullptr, &rawError));
  std::unique_ptr<GError, GErrorFree> error(rawError);
  if (!uri) return nullptr;
  rawError = nullptr;
  DocumentPtr document(poppler_document_new_from_file(uri.get(), nullptr, &rawError));
  error.reset(rawError);
  return document;
}

DocumentPtr openDocument(const std::string& bytes) {
  std::unique_ptr<GBytes, GBytesUnref> data(g_bytes_new(bytes.data(), bytes.size()));
  GError* rawError = nullptr;
  DocumentPtr document(poppler_document_new_from_bytes(data.get(), nullptr, &rawError));
  std::unique_ptr<GError, GErrorFree> error(rawError);
  return document;
}

PagePtr firstPage(PopplerDocument* document) {
  if (!document || poppler_document_get_n_pages(document) < 1) return nullptr;
  return PagePtr(poppler_document_get_page(document, 0));
}

}  // namespace

struct PdfFirstPage::Handles {
  DocumentPtr document;
  PagePtr page;
};

PdfFirstPage::PdfFirstPage(std::unique_ptr<Handles> handles, double width, double height)
    : handles_(std::move(handles)), width_(width), height_(height) {}

PdfFirstPage::~PdfFirstPage() = default;

std::unique_ptr<PdfFirstPage> PdfFirstPage::open(const std::filesystem::path& file) {
  auto handles = std::make_unique<Handles>();
  handles->document = openDocument(file);
  handles->page = firstPage(handles->document.get());
  if (!handles->page) return nullptr;
  PopplerRectangle crop{};
  poppler_page_get_crop_box(handles->page.get(), &crop);
  Box box = ordered(crop.x1, crop.y1, crop.x2, crop.y2);

  // Most pages have no crop box of their own, and poppler's crop box is then
  // the media box; a page that narrows it is rendered from a copy that
  // does not. The size is the box's own, before any page rotation.
  MediaBoxReader reader(file);
  if (reader.box() && !reader.box()->same(box)) {
    if (const auto copy = reader.pageCroppedToMediaBox()) {
      auto whole = std::make_unique<Handles>();
      whole->document = openDocument(*copy);
      whole->page = firstPage(whole->document.get());
      if (whole->page) {
        handles = std::move(whole);
        box = *reader.box();
      }
    }
  }
  return std::unique_ptr<PdfFirstPage>(
      new PdfFirstPage(std::move(handles), box.width(), box.height()));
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
