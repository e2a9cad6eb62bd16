#include "support/HTMLText.h"

#include <gtest/gtest.h>

using namespace stowlet;

namespace {

// Whatever the text, it stays text: between tags and inside a quoted value,
// in either kind of quotes.
TEST(HTMLTextTest, EveryCharacterThatCouldStartMarkupOrEndAValueIsAReference) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"plain words", "plain words"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\" onload=\"x()", "&quot; onload=&quot;x()"},
      {"' onload='x()", "&#39; onload=&#39;x()"},
      {"&amp; stays written", "&amp;amp; stays written"},
      {"Évora · 5 > 4", "Évora · 5 &gt; 4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(htmlText(c.text), c.written) << c.text;
  }
}

}  // namespace
