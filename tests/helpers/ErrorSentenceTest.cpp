/*
 * Checks how exceptions become single sentences fit to show. A table of throwing lambdas goes
 * through sentenceOf, which hands whatever was caught to errorSentence, and the wording is
 * compared exactly. Two further tests look at the pieces on their own: NetworkError as a kind of
 * StowletError that carries a curl code, and asSentence, which tidies raw text.
 */
#include "support/ErrorSentence.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "net/HTTPSession.h"
#include "support/StowletError.h"

using namespace stowlet;
namespace fs = std::filesystem;

namespace {

// Catches by reference to the base class, so errorSentence still gets the object with its dynamic
// type; a catch by value would slice it down to a plain std::exception.
std::string sentenceOf(const std::function<void()>& fail) {
  try {
    fail();
  } catch (const std::exception& error) {
    return errorSentence(error);
  }
  // Reached only when fail returns normally. ADD_FAILURE does not leave the function, so an empty
  // string goes back and the caller's comparison fails as well.
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

TEST(ErrorSentenceTest, EachKindOfFailureBecomesOneSentence) {
  // The file and system rows expect this code's message, with the path or a stop added. The
  // "cannot open" given to filesystem_error does not show up in the sentence.
  const auto permission = std::make_error_code(std::errc::permission_denied);
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string sentence;
  };
  const Case cases[] = {
      // The core's own sentences pass exactly as written, even unusual ones.
      {"own", [] { throw StowletError("The page cursor is not one that this listing gave out."); },
       "The page cursor is not one that this listing gave out."},
      {"own, not rewritten", [] { throw StowletError("lower case, no stop"); },
       "lower case, no stop"},
      {"cancelled", [] { throw CancellationError(); }, "The operation was cancelled."},
      {"network", [] { throw NetworkError(CURLE_COULDNT_CONNECT, "Couldn't connect to server"); },
       "Couldn't connect to server"},
      // Platform failures in the same style.
      {"file", [&] { throw fs::filesystem_error("cannot open", fs::path("/x/y"), permission); },
       "Permission denied: /x/y."},
      {"file without path", [&] { throw fs::filesystem_error("cannot open", permission); },
       "Permission denied."},
      {"system", [&] { throw std::system_error(permission); }, "Permission denied."},
      {"system with context",
       [] { throw std::system_error(EPIPE, std::generic_category(), "Could not write the reply"); },
       "Could not write the reply: Broken pipe."},
      {"memory", [] { throw std::bad_alloc(); }, "Out of memory."},
      // Anything else: one line, a capital, a stop.
      {"other", [] { throw std::runtime_error("bad\nthing\thappened "); }, "Bad thing happened."},
      {"already ends", [] { throw std::runtime_error("Really?"); }, "Really?"},
      {"blank", [] { throw std::runtime_error(" \n "); }, "Something went wrong."},
      {"non-ASCII start", [] { throw std::logic_error("\xC3\xA9t\xC3\xA9"); },
       "\xC3\xA9t\xC3\xA9."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sentenceOf(c.fail), c.sentence);
  }
}

TEST(ErrorSentenceTest, NetworkFailuresAreStowletErrorsThatKeepTheirCode) {
  try {
    throw NetworkError(CURLE_OPERATION_TIMEDOUT, "Timeout was reached");
  } catch (const StowletError& error) {
    const auto* network = dynamic_cast<const NetworkError*>(&error);
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->code(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_STREQ(error.what(), "Timeout was reached");
  }
}

TEST(ErrorSentenceTest, AsSentenceEndsOnceAndStartsWithACapital) {
  EXPECT_EQ(asSentence("done"), "Done.");
  EXPECT_EQ(asSentence("Done."), "Done.");
  EXPECT_EQ(asSentence("Stop!"), "Stop!");
  // The outer blanks go, while \r and \n each turn into one space, which leaves two spaces between
  // the words.
  EXPECT_EQ(asSentence("  two\r\nlines  "), "Two  lines.");
  EXPECT_EQ(asSentence("9 files"), "9 files.");
  // Empty text has nothing to capitalise or end, so a fixed sentence takes its place.
  EXPECT_EQ(asSentence(""), "Something went wrong.");
}

}  // namespace
