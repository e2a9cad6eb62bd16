/*
 * Checks how a capture gets the key that marks it as the same item, and how links and photo
 * addresses are recognised. dedupeKey chooses one part of the payload and puts a prefix naming
 * that choice before it, and captureKey does so with a canonical address supplied by the caller.
 * The remaining tests cover the source kind derived from a host, the photo identifier in an image
 * path, and the exact texts that stand for the enum values.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "capture/CaptureIdentity.h"
#include "capture/CaptureKinds.h"
#include "capture/CapturePayload.h"
#include "database/LibraryStore.h"
#include "support/StowletError.h"

using namespace stowlet;

TEST(DedupeKeyTest, PicksImageThenPostThenAddress) {
  CapturePayload web("r", "HTTPS://Example.com/a?utm_source=x#f", SourceKind::web);
  EXPECT_EQ(dedupeKey(web), "url:https://example.com/a");

  CapturePayload post("r", "https://twitter.com/u/status/42/photo/1", SourceKind::x);
  // The identifier comes from this field. The web captures below leave it unset and get a "url:"
  // key, although their addresses contain the number.
  post.postID = "42";
  EXPECT_EQ(dedupeKey(post), "x:42");

  // Two addresses of the same post share the canonical "url:" key.
  CapturePayload viaX("r", "https://x.com/u/status/42?s=20", SourceKind::web);
  CapturePayload viaMobile("r", "https://mobile.twitter.com/other/status/42", SourceKind::web);
  EXPECT_EQ(dedupeKey(viaX), "url:https://x.com/i/status/42");
  EXPECT_EQ(dedupeKey(viaX), dedupeKey(viaMobile));

  // The copy still carries post 42, so the result shows that an image outranks the post it came
  // from.
  CapturePayload image = post;
  image.captureKind = "image";
  // Only the first entry forms the key. Its address is made canonical too: the host becomes lower
  // case and "#x" goes, but name=small is not a tracking item and stays.
  image.media = std::vector<CaptureMedia>{
      {"HTTPS://PBS.twimg.com/media/A.jpg?name=small#x", MediaKind::image},
      {"https://pbs.twimg.com/media/B.jpg", MediaKind::image}};
  EXPECT_EQ(dedupeKey(image), "image:https://pbs.twimg.com/media/A.jpg?name=small");

  // Taking away one part at a time walks down the order of choice: with an empty media list the
  // post identifier decides, and without that the page address.
  image.media->clear();
  EXPECT_EQ(dedupeKey(image), "x:42");
  image.postID.reset();
  EXPECT_EQ(dedupeKey(image), "url:https://x.com/i/status/42");

  // Without captureKind "image", media do not matter.
  web.media = std::vector<CaptureMedia>{{"https://cdn.example.com/1.jpg", MediaKind::image}};
  EXPECT_EQ(dedupeKey(web), "url:https://example.com/a");
}

TEST(DedupeKeyTest, CaptureKeyUsesTheGivenCanonicalFormAndPassesOnAddressErrors) {
  CapturePayload web("r", "https://example.com/a", SourceKind::web);
  // "given" is not an address at all, so finding it unchanged in the key proves that the supplied
  // form is used as it is.
  EXPECT_EQ(captureKey(web, "given"), "url:given");

  CapturePayload image = web;
  image.captureKind = "image";
  // The supplied form stands for the page only. An image address is still made canonical here, so
  // an ftp one fails with the usual sentence.
  image.media = std::vector<CaptureMedia>{{"ftp://example.com/a.jpg", MediaKind::image}};
  const std::string incomplete = "Only complete http and https URLs can be saved.";
  try {
    captureKey(image, "given");
    ADD_FAILURE() << "expected a failure";
  } catch (const StowletError& error) {
    EXPECT_EQ(error.what(), incomplete);
  }
  CapturePayload bad("r", "nope", SourceKind::web);
  try {
    dedupeKey(bad);
    ADD_FAILURE() << "expected a failure";
  } catch (const StowletError& error) {
    EXPECT_EQ(error.what(), incomplete);
  }
}

TEST(SourceKindForLinkTest, RecognisesServicesByHost) {
  // For X the address must lead to a post, so its home page counts as web. Pinterest is matched by
  // particular domains and prefixes: pinterest.com.au is accepted but pinterest.com.br is not, and
  // uk.pinterest.com is but abc.pinterest.fr is not. Names in the path have no effect, and text
  // that is no address gives web instead of an error.
  const struct {
    const char* address;
    SourceKind expected;
  } cases[] = {
      {"https://x.com/u/status/1", SourceKind::x},
      {"https://twitter.com/u/status/1/photo/2", SourceKind::x},
      {"https://x.com/home", SourceKind::web},
      {"https://pinterest.com/pin/1", SourceKind::pinterest},
      {"https://www.pinterest.com/pin/1", SourceKind::pinterest},
      {"https://uk.pinterest.com/pin/1", SourceKind::pinterest},
      {"https://pin.it/abc", SourceKind::pinterest},
      {"https://PINTEREST.FR/pin/1", SourceKind::pinterest},
      {"https://www.pinterest.co.uk/pin/1", SourceKind::pinterest},
      {"https://br.pinterest.com.mx/", SourceKind::pinterest},
      {"https://de.www.pinterest.de/", SourceKind::pinterest},
      {"https://pinterest.com.au/", SourceKind::pinterest},
      {"https://pinterest.com.br/", SourceKind::web},
      {"https://abc.pinterest.fr/", SourceKind::web},
      {"https://pinterest.fra/", SourceKind::web},
      {"https://mypinterest.com/", SourceKind::web},
      {"https://pin.it.example.com/", SourceKind::web},
      {"https://dribbble.com/shots/1", SourceKind::dribbble},
      {"https://cdn.Dribbble.com/x.png", SourceKind::dribbble},
      {"https://notdribbble.com/", SourceKind::web},
      {"https://dribbble.com.example.net/", SourceKind::web},
      {"https://example.com/dribbble.com/instagram.com", SourceKind::web},
      {"https://www.instagram.com/p/1", SourceKind::instagram},
      {"https://instagram.com/", SourceKind::instagram},
      {"https://example.com/", SourceKind::web},
      {"/relative/path", SourceKind::web},
      {"not a url", SourceKind::web},
      {"", SourceKind::web},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // Comparing names makes a failure readable. One side is a std::string because comparing two
    // char pointers would compare their addresses.
    EXPECT_EQ(toString(sourceKindForLink(c.address)), std::string(toString(c.expected)));
  }
}

TEST(XPhotoIDTest, ReadsThePhotoIdentifierFromImageHostPaths) {
  // The identifier is the single component after "/media/", without its extension: "ABC123.jpg"
  // gives ABC123. Leading dots are skipped, so "..ABC.png" gives ABC and "..." gives nothing. A
  // deeper path such as "a/b.jpg" is refused, and an absent address gives an absent result.
  const struct {
    std::optional<std::string> address;
    std::optional<std::string> expected;
  } cases[] = {
      {"https://pbs.twimg.com/media/ABC123.jpg?name=small", "ABC123"},
      {"https://pbs.twimg.com/media/ABC123?format=png&name=large", "ABC123"},
      {"https://pbs.twimg.com/media/ABC123.webp#f", "ABC123"},
      {"https://pbs.twimg.com/media/..ABC.png", "ABC"},
      {"https://PBS.twimg.com/media/ABC123.jpg", std::nullopt},  // host compared as written
      {"https://pbs.twimg.com/Media/ABC123.jpg", std::nullopt},
      {"https://pbs.twimg.com/media/", std::nullopt},
      {"https://pbs.twimg.com/media/...", std::nullopt},
      {"https://pbs.twimg.com/media/a/b.jpg", std::nullopt},
      {"https://pbs.twimg.com/ext_tw_video_thumb/1/pu/img/x.jpg", std::nullopt},
      {"https://example.com/media/ABC123.jpg", std::nullopt},
      {"not a url", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.value_or("<absent>"));
    EXPECT_EQ(xPhotoID(c.address), c.expected);
  }
}

TEST(CaptureKindsTest, WireStringsAreExactAndCaseSensitive) {
  const char* const sources[] = {"local", "x", "pinterest", "dribbble", "instagram", "web"};
  // Checked first because the loop uses one index for both lists; the order of allSourceKinds is
  // fixed by this as well.
  ASSERT_EQ(allSourceKinds.size(), std::size(sources));
  for (std::size_t i = 0; i < allSourceKinds.size(); ++i) {
    EXPECT_STREQ(toString(allSourceKinds[i]), sources[i]);
    EXPECT_EQ(sourceKindFromString(sources[i]), allSourceKinds[i]);
  }
  for (const char* text : {"image", "video", "gif", "file"}) {
    // Has to stop the test on failure, since the next line dereferences the optional.
    ASSERT_TRUE(mediaKindFromString(text)) << text;
    EXPECT_STREQ(toString(*mediaKindFromString(text)), text);
  }
  for (const char* text : {"original", "preview", "remote"}) {
    ASSERT_TRUE(assetRoleFromString(text)) << text;
    EXPECT_STREQ(toString(*assetRoleFromString(text)), text);
  }
  // Parsing neither folds case nor trims: "X" and "web " are unknown, although "x" and "web" are
  // valid.
  EXPECT_EQ(sourceKindFromString("X"), std::nullopt);
  EXPECT_EQ(sourceKindFromString("web "), std::nullopt);
  EXPECT_EQ(mediaKindFromString("Image"), std::nullopt);
  EXPECT_EQ(assetRoleFromString(""), std::nullopt);
}
