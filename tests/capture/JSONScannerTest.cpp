/*
 * Holds JSONScanner to the same idea of valid JSON as simdjson, then checks how it walks a text
 * piece by piece. The first test runs a list of texts through both and compares the verdicts; the
 * others call expect(), string(), value() and consume() in document order, since each call
 * continues where the last one stopped.
 */
#include "capture/JSONScanner.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <vector>

#include "capture/JSONCoding.h"

namespace stowlet {
namespace {

bool parserAccepts(const std::string& text) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  return parser.parse(text).get(root) == simdjson::SUCCESS;
}

// The scanner's verdict on a whole text: empty when it is one JSON value,
// else the message.
std::string scan(const std::string& text) {
  try {
    JSONScanner scanner(text);
    scanner.value();
    // value() stops after one value, so without this call "[1]x" would count as accepted.
    scanner.expectEnd();
    return {};
  } catch (const DecodingError& error) {
    return error.what();
  }
}

TEST(JSONScannerTest, AcceptsExactlyWhatTheParserAccepts) {
  // One text on each side of the nesting limit: 1,024 levels are accepted and 1,025 refused.
  const std::string deep = std::string(1024, '[') + std::string(1024, ']');
  const std::string tooDeep = std::string(1025, '[') + std::string(1025, ']');
  const std::vector<std::string> texts = {
      // Accepted.
      "{}", "[]", " {\"a\" : [1, -0, 2.5e-3, 1E+2, true, false, null, \"x\"]}\n", "\"\\u00e9\"",
      "\"\\ud83d\\ude00\"", "18446744073709551615", "-9223372036854775808", "1e-400",
      "1.7976931348623157e308", "{\"a\":1,\"a\":2}", deep, "\"\x7f\"", "\"\xc3\xa9\"",
      // Refused.
      "", " ", "{", "[1,]", "{\"a\":1,}", "{,}", "[1 2]", "{\"a\" 1}", "[1]x", "01", "-", "1.",
      "1.e5", "+1", "18446744073709551616", "-9223372036854775809",
      "123456789012345678901234567890", "1e400", "1.7976931348623159e308", "tru", "truex",
      "[truex]", "null1", "1true", "\"a", "\"\\x\"", "\"\\u12g4\"", "\"\\ud800\"", "\"\\udc00\"",
      "\"\\ud800\\u0041\"", std::string("\"a\x01\""), "\"\xc3\"", "\"\xff\"", tooDeep, "[1]\f",
      "{1:2}", "[\"a\"\"b\"]", "\"a\":1", "[}", "{]"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size() > 60 ? text.substr(0, 60) + "..." : text);
    const std::string message = scan(text);
    // The expected verdict comes from the parser at run time; the two headings in the list only
    // guide the reader.
    EXPECT_EQ(message.empty(), parserAccepts(text)) << message;
    if (!message.empty()) {
      EXPECT_TRUE(message.starts_with("The data is not valid JSON: "));
    }
  }
}

TEST(JSONScannerTest, WalksAnObjectValueByValue) {
  // string() decodes the escape to "key", while value() returns the source text untouched, inner
  // spaces included. The bracket inside the string must not end the array.
  const std::string text = R"( { "k\u0065y" : [ 1, {"x": "]"} ] , "b":"tail" } )";
  JSONScanner scanner(text);
  scanner.expect('{');
  EXPECT_EQ(scanner.string(), "key");
  scanner.expect(':');
  EXPECT_EQ(scanner.value(), R"([ 1, {"x": "]"} ])");
  EXPECT_TRUE(scanner.consume(','));
  EXPECT_EQ(scanner.string(), "b");
  scanner.expect(':');
  EXPECT_EQ(scanner.value(), "\"tail\"");
  // A failed consume() leaves the scanner in place, so the closing brace is still there for
  // expect().
  EXPECT_FALSE(scanner.consume(','));
  scanner.expect('}');
  scanner.expectEnd();
}

TEST(JSONScannerTest, NestingLimitCountsBracketsTakenOneByOne) {
  // Two brackets taken by expect() and 1,022 inside the value: the limit.
  const std::string inner = std::string(1022, '[') + std::string(1022, ']');
  // 2 + 1,022 makes 1,024 levels, and one more bracket makes 1,025. If value() counted only its
  // own 1,022, the second text would pass.
  const std::string atLimit = "[[" + inner + "]]";
  const std::string beyond = "[[[" + inner + "]]]";
  {
    JSONScanner scanner(atLimit);
    scanner.expect('[');
    scanner.expect('[');
    EXPECT_EQ(scanner.value(), inner);
  }
  JSONScanner scanner(beyond);
  scanner.expect('[');
  scanner.expect('[');
  scanner.expect('[');
  EXPECT_THROW(scanner.value(), DecodingError);
}

}  // namespace
}  // namespace stowlet
