// Capture validation and identity, and item record coding, per typical record.
// References measured in the same run: the payload's JSON encoding alone (the
// floor under validation, which must measure it), and nlohmann's parse of an
// item's text alone (the floor under decoding through a nlohmann tree).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

#include "capture/CanonicalURL.h"
#include "capture/CaptureIdentity.h"
#include "capture/CapturePayload.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "items/LibraryItem.h"
#include "support/Uuid.h"

using namespace stowlet;

namespace {

// Builds one fixed sample capture and one library item from it, then times a single operation per
// benchmark: validating, deriving addresses and keys, encoding, decoding or building search text.
// Each benchmark prepares its input before the loop, so that setup stays out of the measured time.
// typicalItem reads optional fields that typicalCapture fills, so the two must change together.
// The item decoding benchmarks work on text built the same way, which makes their times
// comparable.
std::string words(std::size_t count) {
  static const char* const vocabulary[] = {"the", "quick", "caf\xC3\xA9",      "moves",  "over",
                                           "a",   "lazy",  "\xF0\x9F\x98\x80", "garden", "wall"};
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ' ';
    // Cycles through the ten words, so words(12) ends with "the quick" again. The accented word
    // and the emoji put two-byte and four-byte UTF-8 characters into any text of eight words or
    // more.
    text += vocabulary[i % std::size(vocabulary)];
  }
  return text;
}

// An X post with text, a quoted post, a short thread and four photos.
CapturePayload typicalCapture() {
  CapturePayload payload("c0ffee-42_req",
                         "https://x.com/someone/status/1790000000000000001?s=20&t=abc",
                         SourceKind::x);
  payload.postID = "1790000000000000001";
  payload.title = "Someone on X: " + words(12);
  payload.text = words(60);
  payload.capturedAt = "2024-05-01T09:30:00.250Z";
  payload.publishedAt = "2024-05-01T09:00:00.000Z";
  payload.author = "Someone Somewhere";
  payload.handle = "someone";
  payload.avatarURL = "https://pbs.twimg.com/profile_images/1/abc_normal.jpg";
  PostContext quoted;
  quoted.postID = "1789999999999999999";
  quoted.author = "Other";
  quoted.handle = "other";
  quoted.text = words(30);
  quoted.url = "https://x.com/other/status/1789999999999999999";
  payload.quotedPost = quoted;
  // Both thread entries are copies of the quoted post, so the payload carries its 30-word text
  // three times.
  payload.thread = std::vector<PostContext>{quoted, quoted};
  std::vector<CaptureMedia> media;
  // The index goes into the address, so the four photos have different URLs, from GMabcdefg0 to
  // GMabcdefg3.
  for (int i = 0; i < 4; ++i) {
    media.emplace_back(
        "https://pbs.twimg.com/media/GMabcdefg" + std::to_string(i) + "?format=jpg&name=large",
        MediaKind::image, AssetRole::original);
  }
  payload.media = media;
  return payload;
}

LibraryItem typicalItem() {
  const CapturePayload capture = typicalCapture();
  // Dereferencing these optionals, and text, thread, media and role below, is valid only while
  // typicalCapture sets them; dropping one there makes this undefined behaviour.
  LibraryItem item("x:" + *capture.postID, SourceKind::x, *capture.title);
  item.sourceURL = capture.url;
  item.text = *capture.text;
  // The same instant as the capture's capturedAt, 2024-05-01T09:30:00.250Z, in seconds since 1970.
  item.capturedAt = 1714555800.25;
  item.publishedAt = capture.publishedAt;
  item.author = capture.author;
  item.handle = capture.handle;
  item.avatarURL = capture.avatarURL;
  item.avatarPath = "previews/" + makeUUID() + ".jpg";
  item.postID = capture.postID;
  item.quotedPost = capture.quotedPost;
  item.thread = *capture.thread;
  for (const CaptureMedia& m : *capture.media) {
    Attachment attachment(m.kind, *m.role, "GMabcdefg.jpg", "originals/" + makeUUID() + ".jpg",
                          m.url);
    // Named after the attachment's own id, so it can be set only once the attachment exists.
    attachment.thumbnailPath = "thumbnails/" + attachment.id + ".jpg";
    attachment.width = 1200;
    attachment.height = 675;
    attachment.byteCount = 183'402;
    item.attachments.push_back(attachment);
  }
  item.isPartial = false;
  item.tags = {"design", "reference"};
  item.notes = "Look at the light.";
  item.collectionIDs = {makeUUID()};
  return item;
}

void BM_Validate(benchmark::State& state) {
  const CapturePayload payload = typicalCapture();
  for (auto _ : state) validate(payload);
  // Set after the loop, when the iteration count is final; the library divides it by the measured
  // time to report items per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Validate);

// Runs on the same payload as BM_Validate, so the gap between the two times is what validation
// costs beyond the encoding.
void BM_ReferenceEncodePayloadOnly(benchmark::State& state) {
  const CapturePayload payload = typicalCapture();
  // DoNotOptimize keeps the compiler from discarding work whose result nothing reads.
  for (auto _ : state) benchmark::DoNotOptimize(encodeJSON(payload));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceEncodePayloadOnly);

void BM_CanonicalURL(benchmark::State& state) {
  // Mixes capitals in scheme and host, a trailing slash, a query with a plain id among tracking
  // parameters, and a fragment.
  const std::string address =
      "HTTPS://www.Example.com/articles/2024/05/some-long-title-here/?id=7&utm_source=news"
      "&utm_medium=email&ref=home&fbclid=IwAR0abc#comments";
  for (auto _ : state) benchmark::DoNotOptimize(canonicalURL(address));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanonicalURL);

void BM_CanonicalURLOfXPost(benchmark::State& state) {
  // The post ID is the one in typicalCapture, here under a mobile host and with a photo suffix and
  // a query.
  const std::string address =
      "https://mobile.twitter.com/someone/status/1790000000000000001/photo/1?s=20";
  for (auto _ : state) benchmark::DoNotOptimize(canonicalURL(address));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanonicalURLOfXPost);

void BM_DedupeKey(benchmark::State& state) {
  const CapturePayload payload = typicalCapture();
  for (auto _ : state) benchmark::DoNotOptimize(dedupeKey(payload));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DedupeKey);

void BM_DecodeCapturePayload(benchmark::State& state) {
  const std::string text = encodeJSON(typicalCapture());
  for (auto _ : state) benchmark::DoNotOptimize(decodeCapturePayload(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeCapturePayload);

void BM_EncodeItem(benchmark::State& state) {
  const LibraryItem item = typicalItem();
  for (auto _ : state) benchmark::DoNotOptimize(encodeJSON(item));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeItem);

void BM_DecodeItem(benchmark::State& state) {
  const std::string text = encodeJSON(typicalItem());
  // A plain counter, not a rate: it reports the size of the encoded record beside the times.
  state.counters["record_bytes"] = static_cast<double>(text.size());
  for (auto _ : state) benchmark::DoNotOptimize(decodeItem(text));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeItem);

// Parses into a tree and then converts that to a LibraryItem. Taking away the time of
// BM_ReferenceNlohmannParseOnly leaves the conversion, and the gap to BM_DecodeItem compares this
// route with decodeItem.
void BM_DecodeItemThroughNlohmannTree(benchmark::State& state) {
  const std::string text = encodeJSON(typicalItem());
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text).get<LibraryItem>());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeItemThroughNlohmannTree);

void BM_ReferenceNlohmannParseOnly(benchmark::State& state) {
  const std::string text = encodeJSON(typicalItem());
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReferenceNlohmannParseOnly);

void BM_SearchText(benchmark::State& state) {
  const LibraryItem item = typicalItem();
  for (auto _ : state) benchmark::DoNotOptimize(item.searchText());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SearchText);

}  // namespace

// Expands to main, so it must stay outside the unnamed namespace, where it would not define the
// program's entry point.
BENCHMARK_MAIN();
