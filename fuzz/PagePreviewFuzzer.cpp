// Link preview parsing of any page; short pages are also read by ICU's
// matchers with the expressions alone, and both readings must agree.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "net/MediaDownloader.h"
#include "support/RegexOracles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string html(reinterpret_cast<const char*>(data), size);
  const stowlet::PagePreview preview =
      stowlet::MediaDownloader::parsePreview(html, "https://site.example/post/1");
  // The expressions backtrack; keep their share of each run small.
  if (size <= 2048) {
    FUZZ_CHECK(preview == stowlet::test::parsePreviewByRegex(html, "https://site.example/post/1"));
    const std::u16string page = stowlet::test::utf16(html);
    FUZZ_CHECK(stowlet::PagePreviewMarkup::attributes(page) ==
               stowlet::test::attributesByRegex(page));
  }
  return 0;
}
