/*
 * Checks that withoutBrokenCopies drops an attachment without a file when another attachment of
 * the same X photo makes it redundant. A table gives each input with the positions that must
 * survive, and order counts in the comparison.
 */
#include <gtest/gtest.h>

#include "database/LibraryStore.h"
#include "items/BrokenCopyFilter.h"

using namespace stowlet;

namespace {

Attachment copy(const std::string& remote, bool stored) {
  Attachment a(MediaKind::image, AssetRole::original, "f", std::nullopt, remote);
  // Only the path is set and no file is created, so the filter is tested on what the record says.
  if (stored) a.path = "originals/I/" + a.id + ".jpg";
  return a;
}

}  // namespace

TEST(BrokenCopyFilterTest, DropsRedundantCopiesWithoutFiles) {
  const std::string p = "https://pbs.twimg.com/media/PHOTO.jpg";
  const std::string pOther = "https://pbs.twimg.com/media/PHOTO?format=png&name=large";
  const std::string q = "https://pbs.twimg.com/media/OTHER.jpg";
  const std::string web = "https://example.com/a.jpg";
  // Of two broken copies the first stays, so the photo is not lost altogether. Equal web URLs both
  // stay, because matching applies to X photos.
  const struct {
    const char* name;
    std::vector<Attachment> input;
    std::vector<int> kept;  // positions of the input that remain
  } cases[] = {
      {"broken before stored", {copy(p, false), copy(pOther, true)}, {1}},
      {"two broken", {copy(p, false), copy(pOther, false)}, {0}},
      {"two stored", {copy(p, true), copy(pOther, true)}, {0, 1}},
      {"different photos", {copy(p, false), copy(q, false), copy(q, true)}, {0, 2}},
      {"not X photos", {copy(web, false), copy(web, false)}, {0, 1}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Attachment> expected;
    // Taken from the input because every new Attachment gets its own id.
    for (int i : c.kept) expected.push_back(c.input[i]);
    EXPECT_EQ(withoutBrokenCopies(c.input), expected);
  }
}
