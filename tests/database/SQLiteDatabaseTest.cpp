/*
 * Runs SQLiteDatabase against a fresh file in each test and checks what callers get back: change
 * counts, rows as text, id and revision pairs, and StowletError messages. Failures are provoked
 * inside callbacks and turned into strings, so that one helper can compare them. The same
 * connection is then used again to show that an error or a rolled-back transaction leaves nothing
 * open. The last test sends the same malformed bytes through rows, each and revisions, which must
 * agree.
 */
#include "database/SQLiteDatabase.h"

#include <gtest/gtest.h>

#include "support/StowletError.h"
#include "support/TempDir.h"

using namespace stowlet;
using stowlet::test::TempDir;

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Only StowletError is turned into text; any other exception escapes and fails the test. The
// fallback text lacks the expected prefix, so a body that does not throw fails the comparison too.
std::string failureOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const StowletError& error) {
    return error.what();
  }
  return "no failure";
}

}  // namespace

TEST(SQLiteDatabaseTest, ParametersNullsAndChangeCounts) {
  TempDir dir;
  SQLiteDatabase db(dir / "library.sqlite");
  db.execute("CREATE TABLE t (k TEXT PRIMARY KEY, v TEXT, n REAL)");
  // The result is the number of rows changed: 1 here, and 0 for the next insert, whose duplicate
  // key is ignored.
  EXPECT_EQ(db.execute("INSERT OR IGNORE INTO t VALUES(?,?,?)", {"a", std::nullopt, "1.5"}), 1);
  EXPECT_EQ(db.execute("INSERT OR IGNORE INTO t VALUES(?,?,?)", {"a", "x", "2"}), 0);
  EXPECT_EQ(db.execute("INSERT INTO t VALUES(?,?,?)", {"b", "", "10"}), 1);
  // NULL and the empty string both read as "", so the IS NULL column is what tells them apart. The
  // text "10" went into a REAL column and comes back as "10.0".
  EXPECT_EQ(db.rows("SELECT k,v,v IS NULL,n FROM t ORDER BY k"),
            (std::vector<SQLRow>{{"a", "", "1", "1.5"}, {"b", "", "0", "10.0"}}));
  // Numbers bound as text compare as numbers under the column's affinity.
  EXPECT_EQ(db.rows("SELECT k FROM t WHERE n > ?", {"9"}), (std::vector<SQLRow>{{"b"}}));
  EXPECT_EQ(db.revisions("SELECT k, n FROM t ORDER BY k").size(), 2u);
  // A NULL revision reads as 0 instead of failing.
  EXPECT_EQ(db.revisions("SELECT k, NULL FROM t WHERE k='a'").front().rev, 0);
  EXPECT_EQ(db.execute("UPDATE t SET v='z'"), 2);
}

TEST(SQLiteDatabaseTest, FailuresCarryTheDatabaseMessageAndLeaveTheConnectionUsable) {
  TempDir dir;
  SQLiteDatabase db(dir / "library.sqlite");
  db.execute("CREATE TABLE t (k TEXT PRIMARY KEY)");
  const struct {
    const char* name;
    std::function<void()> body;
  } cases[] = {
      {"too many parameters",
       [&] {
         db.execute("INSERT INTO t VALUES(?)", {"a", "b"});
       }},
      {"syntax", [&] { db.rows("SELEKT 1"); }},
      {"constraint",
       [&] {
         // The first insert succeeds and stays; the second breaks the primary key. That single row
         // is the count of 1 expected after the loop.
         db.execute("INSERT INTO t VALUES('dup')");
         db.execute("INSERT INTO t VALUES('dup')");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(startsWith(failureOf(c.body), "Library database: "));
  }
  EXPECT_EQ(db.rows("SELECT count(*) FROM t"), (std::vector<SQLRow>{{"1"}}));
}

TEST(SQLiteDatabaseTest, TransactionCommitsOrRollsBackWhole) {
  TempDir dir;
  SQLiteDatabase db(dir / "library.sqlite");
  db.execute("CREATE TABLE t (k TEXT PRIMARY KEY)");
  // transaction hands back the body's own result, here the change count.
  EXPECT_EQ(db.transaction([&] { return db.execute("INSERT INTO t VALUES('a')"); }), 1);
  // The insert has already succeeded when the body throws, so the missing 'b' below proves a
  // rollback. The exception arrives unchanged, without the "Library database: " prefix.
  EXPECT_EQ(failureOf([&] {
              db.transaction([&] {
                db.execute("INSERT INTO t VALUES('b')");
                throw StowletError("body failed");
              });
            }),
            "body failed");
  EXPECT_EQ(db.rows("SELECT k FROM t"), (std::vector<SQLRow>{{"a"}}));
  // Nothing stays open: a new transaction can start.
  db.transaction([&] { db.execute("INSERT INTO t VALUES('c')"); });
  EXPECT_EQ(db.rows("SELECT count(*) FROM t"), (std::vector<SQLRow>{{"2"}}));
}

TEST(SQLiteDatabaseTest, TextThatIsNotValidUTF8ReadsWithReplacementCharacters) {
  TempDir dir;
  SQLiteDatabase db(dir / "library.sqlite");
  db.execute("CREATE TABLE t (n INTEGER PRIMARY KEY, v TEXT)");
  // U+FFFD written as UTF-8. For the bytes E2 82 61, the unfinished sequence E2 82 becomes one of
  // these and the 61 after it is kept as "a".
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* bytes;  // hexadecimal, as the row is written
    std::string expected;
  } cases[] = {
      {"616263", "abc"},
      {"C3A9E282AC", "\xC3\xA9\xE2\x82\xAC"},  // well-formed text is kept
      {"61FF62", "a" + fffd + "b"},
      {"E282", fffd},                           // a truncated sequence is one character
      {"C0AF", fffd + fffd},                    // overlong: each byte
      {"EDA080", fffd + fffd + fffd},           // a surrogate: each byte
      {"F4908080", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"E28261", fffd + "a"},
      {"80BF", fffd + fffd},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Casting a blob literal to TEXT stores the bytes as they are, which is how malformed text
    // gets into the table. The row number is bound as text but stored as an integer, so ORDER BY n
    // follows the case order.
    db.execute("INSERT INTO t VALUES(?,CAST(X'" + std::string(cases[i].bytes) + "' AS TEXT))",
               {std::to_string(i)});
  }
  const auto rows = db.rows("SELECT v FROM t ORDER BY n");
  std::vector<std::string> streamed;
  db.each("SELECT v,n FROM t ORDER BY n", {}, [&](const SQLiteDatabase::RowView& row) {
    const std::string_view first = row.text(0);
    // A second column read keeps the first view intact.
    EXPECT_EQ(row.text(1), std::to_string(streamed.size()));
    // The text is copied while the callback still runs, because the view belongs to the current
    // row.
    streamed.emplace_back(first);
  });
  const auto revisions = db.revisions("SELECT v,n FROM t ORDER BY n");
  // The sizes are asserted first because the loop below indexes all three results by case number.
  ASSERT_EQ(rows.size(), std::size(cases));
  ASSERT_EQ(streamed.size(), std::size(cases));
  ASSERT_EQ(revisions.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rows[i], SQLRow{cases[i].expected}) << cases[i].bytes;
    EXPECT_EQ(streamed[i], cases[i].expected) << cases[i].bytes;
    EXPECT_EQ(revisions[i].id, cases[i].expected) << cases[i].bytes;
  }
}
