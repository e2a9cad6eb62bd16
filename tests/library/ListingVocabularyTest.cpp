// The names of sorts, kinds and filters: each name to its value and back,
// the older spellings still accepted, unknown text refused, and the kind
// groups splitting every item kind.
#include "library/ListingVocabulary.h"

#include <gtest/gtest.h>

#include <vector>

using namespace stowlet;

namespace {

// Each value's name is the one given, and the name reads back as the value.
template <class Value, class Named>
void expectNames(const std::vector<std::pair<Value, const char*>>& table, Named named) {
  // Every reader takes plain text, so the caller passes the one that belongs to Value; nameOf is
  // picked by the value's own type.
  for (const auto& [value, name] : table) {
    SCOPED_TRACE(name);
    // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(nameOf(value), name);
    // The readers return an optional. An empty one equals no value, so a name that is not
    // recognised fails here without being dereferenced.
    EXPECT_EQ(named(name), value);
  }
}

}  // namespace

// The tables are written out by hand, so a value added to one of these enums goes untested until
// it gets a row here.
TEST(ListingVocabularyTest, EveryNameReadsBackAsItsValue) {
  // Value has to be spelled out because it cannot be deduced from a braced list.
  expectNames<ListingSort>({{ListingSort::newest, "newest"},
                            {ListingSort::oldest, "oldest"},
                            {ListingSort::published, "published"},
                            {ListingSort::title, "title"},
                            {ListingSort::source, "source"}},
                           listingSortNamed);
  expectNames<KindFilter>({{KindFilter::photo, "photo"},
                           {KindFilter::video, "video"},
                           {KindFilter::text, "text"},
                           {KindFilter::link, "link"},
                           {KindFilter::file, "file"},
                           {KindFilter::visual, "visual"},
                           {KindFilter::nonvisual, "nonvisual"},
                           {KindFilter::post, "post"}},
                          kindFilterNamed);
  expectNames<LibraryFilter>({{LibraryFilter::board, "board"},
                              {LibraryFilter::all, "all"},
                              {LibraryFilter::favourites, "favourites"},
                              {LibraryFilter::unsorted, "unsorted"},
                              {LibraryFilter::trash, "trash"}},
                             libraryFilterNamed);
  // A card's kind is spelled as the filter of that one kind.
  for (ItemKind kind :
       {ItemKind::photo, ItemKind::video, ItemKind::text, ItemKind::link, ItemKind::file}) {
    const auto filter = kindFilterNamed(nameOf(kind));
    // Ends the test when the name is unknown, since the next line dereferences the filter.
    ASSERT_TRUE(filter) << nameOf(kind);
    EXPECT_TRUE(admits(*filter, kind)) << nameOf(kind);
  }
}

TEST(ListingVocabularyTest, OldSpellingsAreReadButNeverWritten) {
  // The old spelling works one way only: "captured" reads as newest, and newest is still written
  // as "newest".
  EXPECT_EQ(listingSortNamed("captured"), ListingSort::newest);
  EXPECT_STREQ(nameOf(ListingSort::newest), "newest");
  // The command line's first --kind text meant everything that is not visual.
  EXPECT_EQ(commandLineKindNamed("text"), KindFilter::nonvisual);
  EXPECT_EQ(commandLineKindNamed("visual"), KindFilter::visual);
  EXPECT_EQ(commandLineKindNamed("photo"), KindFilter::photo);
  // The same word read by the general reader admits text items alone, so the two readers cannot
  // stand in for each other.
  EXPECT_EQ(kindFilterNamed("text"), KindFilter::text);
  EXPECT_EQ(listingSortChoices(), "newest, oldest, published, title or source");
  EXPECT_EQ(kindFilterChoices(), "photo, video, text, link, file, visual, nonvisual or post");
  // "post" is a kind filter but not a command line kind, so the command line reader needs its own
  // refusal.
  EXPECT_EQ(commandLineKindNamed("post"), std::nullopt);
  // This list is shorter than what is accepted: "text" is still read as nonvisual but is not
  // offered.
  EXPECT_EQ(commandLineKindChoices(), "photo, video, link, file, visual or nonvisual");
  EXPECT_EQ(libraryFilterChoices(), "board, all, favourites, unsorted or trash");
}

// Names match whole and exactly. A capital letter, a plural or a space at either end is enough to
// make a text unknown, and unknown text gives an empty optional, not a default.
TEST(ListingVocabularyTest, UnknownTextNamesNothing) {
  for (const char* text : {"", "Newest", "size", "photos", "visuals", " title", "trash "}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(listingSortNamed(text));
    EXPECT_FALSE(kindFilterNamed(text));
    EXPECT_FALSE(commandLineKindNamed(text));
    EXPECT_FALSE(libraryFilterNamed(text));
  }
}

TEST(ListingVocabularyTest, VisualAndNonvisualSplitEveryKindAndSingleKindsAdmitOnlyThemselves) {
  const ItemKind all[] = {ItemKind::photo, ItemKind::video, ItemKind::text, ItemKind::link,
                          ItemKind::file};
  for (ItemKind kind : all) {
    SCOPED_TRACE(nameOf(kind));
    // Two bools that differ mean exactly one filter admits the kind, so none is left out and none
    // is counted twice.
    EXPECT_NE(admits(KindFilter::visual, kind), admits(KindFilter::nonvisual, kind));
    // The split alone would also hold with the two groups swapped; this fixes photo and video as
    // the visual side.
    EXPECT_EQ(admits(KindFilter::visual, kind), kind == ItemKind::photo || kind == ItemKind::video);
    for (ItemKind other : all) {
      // With kind video, only the filter named "video" may admit it and the other four must
      // refuse. The dereference relies on every kind's name being a filter name, which
      // EveryNameReadsBackAsItsValue asserts.
      EXPECT_EQ(admits(*kindFilterNamed(nameOf(other)), kind), other == kind) << nameOf(other);
    }
  }
}

TEST(ListingVocabularyTest, PostsAreWhatCameFromAServiceOfPostsWithOrWithoutPicturesAndTextPosts) {
  // Without media the item has no attachments, which stands for a text post or a bare link
  // depending on its source.
  const auto item = [](SourceKind source, std::optional<MediaKind> media,
                       AssetRole role = AssetRole::original) {
    LibraryItem made("case", source, "");
    if (media) made.attachments.push_back(Attachment(*media, role, "a", "originals/a", {}));
    return made;
  };
  struct Case {
    const char* name;
    LibraryItem item;
    bool post;
  };
  // The rows pair up to show that the source decides: an original image is a post from X but not
  // from the web or a local import, and X without any attachment still is one.
  const Case cases[] = {
      {"X post with a picture", item(SourceKind::x, MediaKind::image), true},
      {"X post with a video", item(SourceKind::x, MediaKind::video), true},
      {"X post of text", item(SourceKind::x, std::nullopt), true},
      {"Instagram picture", item(SourceKind::instagram, MediaKind::image), true},
      {"Pinterest pin", item(SourceKind::pinterest, MediaKind::gif), true},
      {"Dribbble shot", item(SourceKind::dribbble, MediaKind::image), true},
      {"link", item(SourceKind::web, std::nullopt), false},
      {"link with a preview picture", item(SourceKind::web, MediaKind::image, AssetRole::preview),
       false},
      {"picture from a page", item(SourceKind::web, MediaKind::image), false},
      {"imported photo", item(SourceKind::local, MediaKind::image), false},
      {"imported document", item(SourceKind::local, MediaKind::file), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(admitsItem(KindFilter::post, c.item), c.post);
    // Every other filter decides by the item's kind alone, as before.
    for (KindFilter other :
         {KindFilter::photo, KindFilter::video, KindFilter::text, KindFilter::link,
          KindFilter::file, KindFilter::visual, KindFilter::nonvisual}) {
      // The expected value is computed from itemKind, so this checks that admitsItem and admits
      // agree; it does not pin down which kind each case has.
      EXPECT_EQ(admitsItem(other, c.item), admits(other, itemKind(c.item))) << nameOf(other);
    }
  }
}
