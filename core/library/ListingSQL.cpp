/*
 * Builds the SELECT statements of a listing from fixed fragments and a list of bound values.
 * Filters come first, then the search condition, then the position to continue from, and last the
 * order and limit. The placeholders are positional, so a step that adds a condition must push its
 * values in the same turn. Conditions are joined with AND, so a fragment containing OR needs its
 * own parentheses.
 */
#include "library/ListingSQL.h"

#include "support/NumberText.h"

namespace stowlet {
namespace {

// What the query keeps, apart from its search words, as conditions on the
// items row `i`, with their parameters.
void addFilters(const LibraryQuery& query, std::vector<std::string>& conditions,
                std::vector<std::string>& parameters) {
  // Every filter but trash leaves trashed items out, `all` included, which is why `all` adds
  // nothing in the switch below.
  conditions.emplace_back(query.filter == LibraryFilter::trash ? "i.trashed IS NOT NULL"
                                                               : "i.trashed IS NULL");
  switch (query.filter) {
    case LibraryFilter::board:
      conditions.emplace_back("i.board_hidden IS NULL");
      break;
    case LibraryFilter::favourites:
      conditions.emplace_back("i.favourite=1");
      break;
    case LibraryFilter::unsorted:
      conditions.emplace_back("NOT EXISTS (SELECT 1 FROM memberships m WHERE m.item_id=i.id)");
      break;
    case LibraryFilter::all:
    case LibraryFilter::trash:
      break;
  }
  switch (query.content) {
    case LibraryContent::visuals:
      conditions.emplace_back("i.has_visual=1");
      break;
    case LibraryContent::textAndLinks:
      // A web item passes whatever its has_visual, so one with 1 is listed under visuals too.
      conditions.emplace_back(
          "(i.source='web' OR (i.source IN ('x','pinterest','dribbble','instagram') AND "
          "i.has_visual=0))");
      break;
    case LibraryContent::all:
      break;
  }
  if (query.collectionID) {
    conditions.emplace_back(
        "EXISTS (SELECT 1 FROM memberships m WHERE m.item_id=i.id AND m.collection_id=?)");
    parameters.push_back(*query.collectionID);
  }
}

// The match set as a condition: the items whose search row matches.
const char* matchCondition(MatchUse use, MatchKey key) {
  const bool lookup = use == MatchUse::lookup;
  if (key == MatchKey::rowid) {
    return lookup ? "+i.rowid IN (SELECT rowid FROM item_search WHERE item_search MATCH ?)"
                  : "i.rowid IN (SELECT rowid FROM item_search WHERE item_search MATCH ?)";
  }
  return lookup ? "+i.id IN (SELECT item_id FROM item_search WHERE item_search MATCH ?)"
                : "i.id IN (SELECT item_id FROM item_search WHERE item_search MATCH ?)";
}

// Rows strictly after the cursor in the query's order. The first term of each
// is a plain range on the leading sort key, which the sort's index seeks to;
// the rest settles ties.
void addKeyset(const ListingCursor& after, std::vector<std::string>& conditions,
               std::vector<std::string>& parameters) {
  const std::string captured = numberText(after.captured);
  switch (after.sort) {
    case LibrarySort::newest:
      // Example: after captured 100 and id B, a row at 90 passes with any id, one at 100 passes
      // with id C, and one at 100 with id A is left out.
      conditions.emplace_back("i.captured<=? AND (i.captured<? OR i.id>?)");
      parameters.insert(parameters.end(), {captured, captured, after.id});
      break;
    case LibrarySort::oldest:
      conditions.emplace_back("i.captured>=? AND (i.captured>? OR i.id>?)");
      parameters.insert(parameters.end(), {captured, captured, after.id});
      break;
    case LibrarySort::title:
      // The comparisons use the same NOCASE collation as the order; otherwise titles that differ
      // in case could be skipped or repeated between pages.
      conditions.emplace_back(
          "i.title>=? COLLATE NOCASE AND (i.title>? COLLATE NOCASE OR (i.title=? COLLATE "
          "NOCASE AND i.id>?))");
      parameters.insert(parameters.end(), {after.text, after.text, after.text, after.id});
      break;
    case LibrarySort::source:
      // The first term leaves source equal or greater, so the captured terms decide among rows of
      // the cursor's own source. Captured runs downwards there, hence the less-than.
      conditions.emplace_back(
          "i.source>=? AND (i.source>? OR i.captured<? OR (i.captured=? AND "
          "i.id>?))");
      parameters.insert(parameters.end(), {after.text, after.text, captured, captured, after.id});
      break;
  }
}

// The sort's order, ending with the id so that every order is total.
const char* ordering(LibrarySort sort) {
  switch (sort) {
    case LibrarySort::newest:
      return "i.captured DESC,i.id";
    case LibrarySort::oldest:
      return "i.captured ASC,i.id";
    case LibrarySort::title:
      return "i.title COLLATE NOCASE,i.id";
    case LibrarySort::source:
      return "i.source,i.captured DESC,i.id";
  }
  return "i.id";
}

}  // namespace

ListingStatement listingStatement(const LibraryQuery& query, const ListingParts& parts) {
  ListingStatement statement;
  std::vector<std::string> conditions;
  addFilters(query, conditions, statement.parameters);
  // A walk carries the text for the caller to test, so it binds no match. For the other uses, a
  // query with no search words gives no expression and becomes a plain filtered listing.
  if (parts.match != MatchUse::walkWithText) {
    if (std::optional<std::string> match = searchExpression(query.search)) {
      conditions.emplace_back(matchCondition(parts.match, parts.key));
      statement.parameters.push_back(std::move(*match));
    }
  }
  if (parts.after) addKeyset(*parts.after, conditions, statement.parameters);

  std::string& sql = statement.sql;
  // The left join keeps items without a search row, with NULL as their text. The item_id test
  // gives NULL as well where the search row at this rowid belongs to another item.
  sql = parts.match == MatchUse::walkWithText
            ? "SELECT i.id,i.rev,s.content FROM items i LEFT JOIN item_search s ON "
              "s.rowid=i.rowid AND s.item_id=i.id"
            : "SELECT i.id,i.rev FROM items i";
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    sql += i == 0 ? " WHERE " : " AND ";
    sql += conditions[i];
  }
  sql += " ORDER BY ";
  sql += ordering(query.sort);
  if (parts.limit) sql += " LIMIT " + std::to_string(*parts.limit);
  return statement;
}

std::optional<ListingStatement> textMatchStatement(const LibraryQuery& query,
                                                   const std::optional<ListingCursor>& after,
                                                   std::optional<std::size_t> limit, MatchKey key) {
  std::optional<std::string> match = searchExpression(query.search);
  if (!match) return std::nullopt;
  ListingStatement statement;
  std::vector<std::string> conditions;
  addFilters(query, conditions, statement.parameters);
  conditions.emplace_back(
      "i.id IN (SELECT t.item_id FROM item_texts t WHERE t.text_id IN (SELECT rowid FROM "
      "item_text_search WHERE item_text_search MATCH ?))");
  statement.parameters.push_back(*match);
  // In SQLite NOT binds looser than IN, so this negates the whole membership test. It keeps items
  // that match in their own fields from being listed a second time.
  conditions.push_back(std::string("NOT ") + matchCondition(MatchUse::condition, key));
  // The same words are bound twice, so the first push copies them and this one moves them.
  statement.parameters.push_back(std::move(*match));
  if (after) addKeyset(*after, conditions, statement.parameters);
  std::string& sql = statement.sql;
  sql = "SELECT i.id,i.rev FROM items i";
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    sql += i == 0 ? " WHERE " : " AND ";
    sql += conditions[i];
  }
  sql += " ORDER BY ";
  sql += ordering(query.sort);
  if (limit) sql += " LIMIT " + std::to_string(*limit);
  return statement;
}

std::optional<ListingStatement> searchWalkStatement(const LibraryQuery& query,
                                                    const std::optional<ListingCursor>& after) {
  // Without this check a query with no words would get a walk over all its filtered items instead
  // of nullopt.
  if (!searchExpression(query.search)) return std::nullopt;
  return listingStatement(query, ListingParts{MatchUse::walkWithText, MatchKey::rowid, after, {}});
}

}  // namespace stowlet
