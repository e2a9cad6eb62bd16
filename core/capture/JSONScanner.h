// A validating walk over JSON text that finds where each value begins and
// ends without building it, so that a large document can be taken apart and
// its parts decoded one at a time. It accepts exactly what the record
// decoders' parser accepts (RFC 8259 with nesting up to 1,024 levels, whole
// numbers within 64 bits, finite floating-point numbers, paired surrogate
// escapes, valid UTF-8), and its errors read like that parser's: a
// DecodingError "The data is not valid JSON: " + the description. Memory use
// does not grow with the text. One thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace stowlet {

class JSONScanner {
 public:
  // Checks the UTF-8 of the whole text at once. The text must outlive the
  // scanner and the views it returns.
  explicit JSONScanner(std::string_view text);

  // The next character after whitespace, or '\0' at the end of the text.
  char peek();
  // Takes `c` (after whitespace) if it comes next. Brackets count towards the
  // nesting limit.
  bool consume(char c);
  // Takes `c` or fails with the parser's structure error.
  void expect(char c);
  // One whole value after whitespace, checked to its end; its text.
  std::string_view value();
  // A string value (an object's key), unescaped.
  std::string string();
  // Fails unless only whitespace remains.
  void expectEnd();
  // The error "The data is not valid JSON: ..." for a misplaced token.
  [[noreturn]] void failStructure() const;

 private:
  void skipWhitespace();
  void skipString();
  void skipNumber();
  void skipAtom();
  void skipEscape();
  void requireTokenEnd(int error) const;
  void enter();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;  // brackets opened through consume() and expect()
};

}  // namespace stowlet
