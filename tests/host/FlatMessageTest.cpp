// The flat reader of large messages: what it takes, it reads exactly as the
// JSON parser does (values and their kinds); what it declines is left to the
// parser, so a body it would misread must be declined. And a real chunk's
// body is taken.
#include "FlatMessage.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

using stowlet::readFlatMessage;

namespace {

// The same object with the same kind of value under each key (the parser
// keeps 5 unsigned and -5 signed; == would not tell them apart).
void expectSameAsParser(const std::string& body) {
  SCOPED_TRACE(body.substr(0, 120));
  const std::optional<nlohmann::json> flat = readFlatMessage(body);
  ASSERT_TRUE(flat.has_value());
  const nlohmann::json parsed = nlohmann::json::parse(body);
  EXPECT_EQ(*flat, parsed);
  ASSERT_EQ(flat->size(), parsed.size());
  for (const auto& [key, value] : parsed.items()) {
    EXPECT_EQ(flat->at(key).type(), value.type()) << key;
  }
}

}  // namespace

TEST(FlatMessageTest, TakesFlatObjectsAsTheParserReadsThem) {
  const std::string base64(700000, 'Q');
  for (
      const std::string& body : {
          std::string(R"({})"),
          std::string(R"( { "a" : "b" } )"),
          std::string("{\n\t\"action\":\"snapshotChunk\",\r\n\"index\":12}"),
          std::string(R"({"index":0,"negative":-7,"big":123456789012345678})"),
          std::string(R"({"yes":true,"no":false,"nothing":null,"empty":""})"),
          std::string(R"({"a":"first","a":"second"})"),  // the last one counts
          R"({"action":"snapshotChunk","uploadID":"0D4A7F0E-8C7B-4D2E-9A51-2B1C3D4E5F60","part":"page","index":3,"data":")" +
              base64 + R"("})",
      }) {
    expectSameAsParser(body);
  }
}

TEST(FlatMessageTest, DeclinesWhatItCannotReadExactly) {
  for (const std::string& body : {
           std::string(""),
           std::string("   "),
           std::string(R"([1,2])"),
           std::string(R"({"a":{"b":1}})"),
           std::string(R"({"a":[1]})"),
           std::string(R"({"a":"line\nbreak"})"),      // an escape
           std::string(R"({"a":"quote \" inside"})"),  // an escaped quote
           std::string("{\"a\":\"caf\xc3\xa9\"}"),     // beyond ASCII
           std::string("{\"a\":\"tab\there\"}"),       // a control character
           std::string(R"({"a":1.5})"),
           std::string(R"({"a":1e3})"),
           std::string(R"({"a":01})"),
           std::string(R"({"a":-})"),
           std::string(R"({"a":1234567890123456789})"),  // more digits than it reads
           std::string(R"({"a":tru})"),
           std::string(R"({"a":"b",})"),
           std::string(R"({"a" "b"})"),
           std::string(R"({"a":"b"} x)"),
           std::string(R"({"a":"b"}{})"),
           std::string(R"({"a":"unterminated})"),
           std::string(R"({a:"b"})"),
           std::string("\xef\xbb\xbf{\"a\":1}"),  // a byte-order mark, which the parser skips
       }) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(readFlatMessage(body).has_value());
  }
}
