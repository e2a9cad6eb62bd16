/*
 * Turns a picture file or a PDF into plain text, each piece with its page number. Both routes meet
 * in GreyImage, which readText hands to the engine kept by the calling thread: pictures get there
 * through loadGrey and greyOf, PDF pages through renderPage, and only when their own text layer is
 * blank. The engine holds state between calls, so readText clears it once recognition has run.
 * Unreadable files and recognition cut short are told in the result's note, while bad or
 * uninstalled languages throw StowletError.
 */
#include "media/TextRecognition.h"

#include <cairo.h>
#include <leptonica/allheaders.h>
#include <poppler.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/DecodeDeadline.h"
#include "media/TimedSource.h"
#include "media/VipsHandles.h"
#include "support/GLibHandles.h"
#include "support/StowletError.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

// Text in screenshots and pages stays readable at this size; larger
// pictures are shrunk to it, which bounds the engine's memory and time.
constexpr int kMaxSide = 2400;
// Small pictures are enlarged twice over: the engine reads letters best
// when they are some 20 pixels high, and small screenshots' letters are less.
constexpr int kEnlargeBelow = 700;

// Text turned by up to this many degrees either way is set straight first:
// the engine finds lines well only when they run nearly level.
constexpr float kStraightenUpTo = 12.0F;

constexpr const char* kUnreadablePicture = "The picture could not be read for its text.";
constexpr const char* kTooSlow = "Text recognition took too long and was stopped.";

// pixDestroy takes the address of a pointer and nulls it, so it works on this by-value copy. It
// drops one reference; the pixels go with the last one.
struct PixDestroy {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDestroy>;

// Rows run from the top with no padding between them, so pixel (x, y) is at y * width + x. Both
// producers must keep to that, as readText indexes without checking.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height bytes
};

// The engine of this thread, started once for its languages and kept.
tesseract::TessBaseAPI& engine(const std::string& languages) {
  struct Kept {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    std::string languages;
  };
  thread_local Kept kept;
  // Asking for other languages replaces the engine, so a thread that alternates between "eng" and
  // "deu" pays for a start each time.
  if (kept.api && kept.languages == languages) return *kept.api;
  // Checked before Init, which builds the names of its data files from this string.
  if (!validRecognitionLanguages(languages)) {
    throw StowletError("The text recognition languages \"" + languages +
                       "\" are not names joined by '+', such as eng+deu.");
  }
  // Leptonica reports to standard error; the program's output is its own.
  setMsgSeverity(L_SEVERITY_NONE);
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  // The engine's own messages go nowhere: failures come back as results.
  api->SetVariable("debug_file", "/dev/null");
  if (api->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    throw StowletError("The text recognition data for " + languages +
                       " is not installed; install the tesseract-ocr-LANGUAGE package of each.");
  }
  api->SetPageSegMode(tesseract::PSM_AUTO);
  // Stored only after Init has succeeded: a failed start throws above and leaves the earlier
  // engine and its languages as a matching pair.
  kept.api = std::move(api);
  kept.languages = languages;
  return *kept.api;
}

// The words the engine is confident of, a line of text to each of its lines.
std::optional<std::string> readText(const GreyImage& image, const RecognitionSettings& settings) {
  tesseract::TessBaseAPI& api = engine(settings.languages);
  PixPtr pix(pixCreate(image.width, image.height, 8));
  if (!pix) return std::string();
  for (int y = 0; y < image.height; ++y) {
    // Leptonica pads rows to whole 32-bit words, so the step is the words per line and not the
    // width: 5 pixels of 8 bits take 2 words, or 8 bytes.
    l_uint32* line = pixGetData(pix.get()) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(pix.get());
    for (int x = 0; x < image.width; ++x) {
      // Leptonica counts bytes from the high end of each word. The macro finds the right one on
      // either byte order, where a plain memcpy of the row would swap pixels on little-endian
      // machines.
      SET_DATA_BYTE(line, x, image.pixels[static_cast<std::size_t>(y) * image.width + x]);
    }
  }
  // A copy set straight when its lines are found turned, else the same.
  PixPtr straight(pixDeskewGeneral(pix.get(), 0, kStraightenUpTo, 0.0F, 0, 0, nullptr, nullptr));
  // Straightening yields null when it fails, and the picture is then read as it stands. When there
  // is nothing to turn it may yield a second reference to the same pixels, which is why each
  // handle destroys its own.
  api.SetImage(straight ? straight.get() : pix.get());
  tesseract::ETEXT_DESC monitor;
  // The time allowed counts from here, so copying and straightening are not part of it.
  monitor.set_deadline_msecs(settings.millisecondsPerPage);
  // The field is a plain void pointer, hence the cast; the callback below only loads the flag. A
  // null stop means the caller never cancels.
  monitor.cancel_this = const_cast<std::atomic<bool>*>(settings.stop);
  monitor.cancel = [](void* stop, int) {
    return stop != nullptr && static_cast<const std::atomic<bool>*>(stop)->load();
  };
  const int status = api.Recognize(&monitor);
  // Words found before the cut are dropped. The callers tell nullopt, a recognition that did not
  // finish, from an empty string, a finished one without confident words.
  if (status != 0 || monitor.deadline_exceeded()) {
    api.Clear();
    return std::nullopt;
  }
  std::string text;
  std::string line;
  // The iterator is the caller's to delete, but it points into the engine's results, so the walk
  // must be over before Clear is called below.
  std::unique_ptr<tesseract::ResultIterator> words(api.GetIterator());
  if (words) {
    do {
      std::unique_ptr<char[]> word(words->GetUTF8Text(tesseract::RIL_WORD));
      const float confidence = words->Confidence(tesseract::RIL_WORD);
      if (word && confidence >= kMinWordConfidence) {
        const std::string_view value(word.get());
        // Drops specks and rules read as punctuation, such as "--" or "|". Any byte with the high
        // bit set passes, since it belongs to a UTF-8 character beyond ASCII: "ä" is C3 A4.
        const bool hasLetterOrDigit = std::any_of(value.begin(), value.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80);
        });
        if (hasLetterOrDigit) {
          if (!line.empty()) line += ' ';
          line += value;
        }
      }
      // Tested for dropped words too: if the last word of a line is too doubtful, the line must
      // still end here or the next would run on from it. A line with no word kept adds no empty
      // line.
      if (words->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) && !line.empty()) {
        text += line;
        text += '\n';
        line.clear();
      }
    } while (words->Next(tesseract::RIL_WORD));
  }
  if (!line.empty()) text += line + '\n';
  api.Clear();
  return text;
}

// One band of 8-bit grey from `image`, alpha laid on white.
std::optional<GreyImage> greyOf(VipsImagePtr image) {
  // Each step below yields a new image that holds on to what it needs of its input, so `image` can
  // move on to the result at once.
  VipsImage* out = nullptr;
  // Must come before the band is extracted: that would simply drop the alpha and bring out
  // whatever colour lies under transparent pixels, often black beneath black text.
  if (vips_image_hasalpha(image.get())) {
    VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
    const int failed = vips_flatten(image.get(), &out, "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (failed != 0) return std::nullopt;
    image.reset(out);
  }
  if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_B_W, nullptr) != 0) {
    return std::nullopt;
  }
  image.reset(out);
  if (vips_image_get_bands(image.get()) > 1) {
    if (vips_extract_band(image.get(), &out, 0, nullptr) != 0) return std::nullopt;
    image.reset(out);
  }
  if (vips_cast_uchar(image.get(), &out, nullptr) != 0) return std::nullopt;
  image.reset(out);
  const int longest =
      std::max(vips_image_get_width(image.get()), vips_image_get_height(image.get()));
  // A longest side of 699 becomes 1398 and 700 stays as it is, so enlarging never goes past
  // kMaxSide.
  if (longest < kEnlargeBelow) {
    if (vips_resize(image.get(), &out, 2.0, nullptr) != 0) return std::nullopt;
    image.reset(out);
  }
  std::size_t bytes = 0;
  // libvips works lazily, so much of the decoding may happen only in this call. A damaged file or
  // a passed deadline can therefore still show up here as null.
  void* memory = vips_image_write_to_memory(image.get(), &bytes);
  if (!memory) return std::nullopt;
  GreyImage grey;
  grey.width = vips_image_get_width(image.get());
  grey.height = vips_image_get_height(image.get());
  grey.pixels.assign(static_cast<std::uint8_t*>(memory),
                     static_cast<std::uint8_t*>(memory) + bytes);
  g_free(memory);
  // readText relies on exactly one byte a pixel; any other count would make it read past the end
  // or out of step.
  if (grey.pixels.size() != static_cast<std::size_t>(grey.width) * grey.height) return std::nullopt;
  return grey;
}

std::optional<GreyImage> loadGrey(const fs::path& file) {
  if (!startVips()) return std::nullopt;
  // Shared with the source, which asks it at each read, so one time limit spans both the thumbnail
  // call and the write to memory in greyOf.
  const auto deadline = std::make_shared<DecodeDeadline>();
  VipsSourcePtr source = timedFileSource(file, deadline);
  // Originals come from the web: only loaders libvips vouches for read them.
  if (!source || !trustedLoader(source.get())) {
    vips_error_clear();
    return std::nullopt;
  }
  VipsImage* out = nullptr;
  // Shrinks to fit the square and never enlarges: 4800 × 1200 becomes 2400 × 600, and 800 × 600
  // stays. With fail_on=truncated a file that ends early is an error; otherwise a half-decoded
  // picture could pass for a whole one.
  if (vips_thumbnail_source(source.get(), &out, kMaxSide, "height", kMaxSide, "size",
                            VIPS_SIZE_DOWN, "option_string", "fail_on=truncated", nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  std::optional<GreyImage> grey = greyOf(VipsImagePtr(out));
  // greyOf returns from its failures without clearing libvips' error buffer, which would otherwise
  // keep growing; this clears it for them together.
  if (!grey) vips_error_clear();
  return grey;
}

// Empty text counts as blank, and so does a PDF text layer made up of nothing but spaces, line
// ends and form feeds.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
  void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};

// The page on white, its longer side kMaxSide pixels, as grey.
std::optional<GreyImage> renderPage(PopplerPage* page) {
  double width = 0;
  double height = 0;
  poppler_page_get_size(page, &width, &height);
  if (width <= 0 || height <= 0) return std::nullopt;
  // The page size is in points. A page of 600 × 800 gets scale 3 and becomes 1800 × 2400; one of
  // 4800 × 2400 gets 0.5. Unlike pictures, small pages are enlarged all the way, since they are
  // drawn afresh at that size.
  const double scale = kMaxSide / std::max(width, height);
  GreyImage grey;
  // A very thin page could round down to no pixels: 1 × 5000 points gives a width of 0.48, raised
  // to 1 here.
  grey.width = std::max(1, static_cast<int>(width * scale));
  grey.height = std::max(1, static_cast<int>(height * scale));
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, grey.width, grey.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  std::unique_ptr<cairo_t, CairoDestroy> cairo(cairo_create(surface.get()));
  // A new surface starts out black and the page draws only its own content, so without this paint
  // dark text would vanish into the background.
  cairo_set_source_rgb(cairo.get(), 1, 1, 1);
  cairo_paint(cairo.get());
  cairo_scale(cairo.get(), scale, scale);
  poppler_page_render(page, cairo.get());
  // cairo keeps the first error in its context, so one check after the drawing covers the calls
  // above.
  if (cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  // Needed before the pixels are read directly, so that pending drawing has reached memory.
  cairo_surface_flush(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  grey.pixels.resize(static_cast<std::size_t>(grey.width) * grey.height);
  for (int y = 0; y < grey.height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < grey.width; ++x) {
      // Each pixel is a 32-bit word in the machine's own byte order with red in bits 16 to 23, so
      // shifts find the colours on any machine. Pure red gives 0.299 × 255 = 76.2, stored as 76.
      const std::uint32_t pixel = row[x];
      const double level =
          0.299 * ((pixel >> 16) & 0xFF) + 0.587 * ((pixel >> 8) & 0xFF) + 0.114 * (pixel & 0xFF);
      grey.pixels[static_cast<std::size_t>(y) * grey.width + x] = static_cast<std::uint8_t>(level);
    }
  }
  return grey;
}

}  // namespace

// Neither text nor note in the result means the picture was read and held no confident words.
Recognition recognisePicture(const fs::path& file, const RecognitionSettings& settings) {
  Recognition result;
  const std::optional<GreyImage> grey = loadGrey(file);
  if (!grey) {
    result.note = kUnreadablePicture;
    return result;
  }
  const std::optional<std::string> text = readText(*grey, settings);
  if (!text) {
    result.note = kTooSlow;
  } else if (!blank(*text)) {
    // Page 0 stands for a picture, as PDF pages count from 1. The last field is true only for text
    // taken from a PDF's own layer.
    result.texts.push_back(RecognisedText{0, *text, false});
  }
  return result;
}

Recognition recognisePdf(const fs::path& file, const RecognitionSettings& settings) {
  Recognition result;
  GError* rawError = nullptr;
  // GLib makes URIs of absolute paths only; a relative one gives null and ends in the note below.
  std::unique_ptr<char, GFreeDeleter> uri(g_filename_to_uri(file.c_str(), nullptr, &rawError));
  std::unique_ptr<GError, GErrorFree> error(rawError);
  std::unique_ptr<PopplerDocument, GObjectUnref> document;
  if (uri) {
    // GLib expects the error pointer to be null on entry. The errors are held just to be freed;
    // their wording is not passed on.
    rawError = nullptr;
    document.reset(poppler_document_new_from_file(uri.get(), nullptr, &rawError));
    error.reset(rawError);
  }
  if (!document) {
    result.note = "The PDF could not be opened for its text.";
    return result;
  }
  const int pages = std::min(poppler_document_get_n_pages(document.get()), kMaxRecognisedPages);
  int slow = 0;
  for (int index = 0; index < pages; ++index) {
    // A stop between pages ends the loop but keeps the texts found so far.
    if (settings.stop && settings.stop->load()) break;
    std::unique_ptr<PopplerPage, GObjectUnref> page(
        poppler_document_get_page(document.get(), index));
    if (!page) continue;
    std::unique_ptr<char, GFreeDeleter> layer(poppler_page_get_text(page.get()));
    if (layer && !blank(layer.get())) {
      result.texts.push_back(RecognisedText{index + 1, layer.get(), true});
      continue;
    }
    const std::optional<GreyImage> grey = renderPage(page.get());
    if (!grey) continue;
    const std::optional<std::string> text = readText(*grey, settings);
    // The time limit is per page, so one slow page is counted and the next still gets its full
    // share.
    if (!text) {
      ++slow;
    } else if (!blank(*text)) {
      result.texts.push_back(RecognisedText{index + 1, *text, false});
    }
  }
  if (slow > 0) {
    result.note =
        std::string(kTooSlow) + " (" + std::to_string(slow) + (slow == 1 ? " page)" : " pages)");
  }
  return result;
}

}  // namespace stowlet
