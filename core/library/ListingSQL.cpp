#include "library/ListingSQL.h"

#include "items/PictureColour.h"
#include "support/NumberText.h"

namespace stowlet {
namespace {

// A palette name matches the colours given that name when they were found;
// an sRGB value matches those near it.
void addColour(const ColourQuery& colour, std::vector<std::string>& conditions,
               std::vector<std::string>& parameters) {
  if (colour.name) {
    conditions.emplace_back("i.id IN (SELECT item_id FROM picture_colours WHERE name=?)");
    parameters.push_back(*colour.name);
    return;
  }
  const LabColour lab = labOf(colour.rgb.value_or(0));
  conditions.emplace_back(
      "i.id IN (SELECT item_id FROM picture_colours WHERE "
      "(l-?)*(l-?)+(a-?)*(a-?)+(b-?)*(b-?)<=?+0)");
  const std::string l = numberText(lab.l);
  const std::string a = numberText(lab.a);
  const std::string b = numberText(lab.b);
  parameters.insert(parameters.end(),
                    {l, l, a, a, b, b, numberText(kColourMatchDistance * kColourMatchDistance)});
}

// What the query keeps, apart from its search words, as conditions on the
// items row `i`, with their parameters.
void addFilters(const LibraryQuery& query, std::vector<std::string>& conditions,
                std::vector<std::string>& parameters) {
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
  if (query.colour) addColour(*query.colour, conditions, parameters);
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
      conditions.emplace_back("i.captured<=? AND (i.captured<? OR i.id>?)");
      parameters.insert(parameters.end(), {captured, captured, after.id});
      break;
    case LibrarySort::oldest:
      conditions.emplace_back("i.captured>=? AND (i.captured>? OR i.id>?)");
      parameters.insert(parameters.end(), {captured, captured, after.id});
      break;
    case LibrarySort::title:
      // The cursor's text is the last item's title key.
      conditions.emplace_back("t.key>=? AND (t.key>? OR (t.key=? AND t.item_id>?))");
      parameters.insert(parameters.end(), {after.text, after.text, after.text, after.id});
      break;
    case LibrarySort::source:
      conditions.emplace_back(
          "i.source>=? AND (i.source>? OR i.captured<? OR (i.captured=? AND "
          "i.id>?))");
      parameters.insert(parameters.end(), {after.text, after.text, captured, captured, after.id});
      break;
  }
}

// The items as `i`: for the title order behind its keys (`t`,
// database/TitleKeyTable), whose index it walks; the cross join keeps the
// keys as the outer loop.
const char* itemsInOrder(LibrarySort sort) {
  return sort == LibrarySort::title ? " FROM item_title_keys t CROSS JOIN items i ON i.id=t.item_id"
                                    : " FROM items i";
}

// The sort's order, ending with the id so that every order is total.
const char* ordering(LibrarySort sort) {
  switch (sort) {
    case LibrarySort::newest:
      return "i.captured DESC,i.id";
    case LibrarySort::oldest:
      return "i.captured ASC,i.id";
    case LibrarySort::title:
      return "t.key,t.item_id";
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
  if (parts.match != MatchUse::walkWithText) {
    if (std::optional<std::string> match = searchExpression(query.search)) {
      conditions.emplace_back(matchCondition(parts.match, parts.key));
      statement.parameters.push_back(std::move(*match));
    }
  }
  if (parts.after) addKeyset(*parts.after, conditions, statement.parameters);

  std::string& sql = statement.sql;
  const bool walk = parts.match == MatchUse::walkWithText;
  sql = "SELECT i.id,i.rev";
  if (walk) {
    // By item id: the full-text table's own store of its rows, through its
    // index on their item ids (c0 is item_id, c1 the content): one row per
    // item even where a damaged library holds two.
    sql += parts.key == MatchKey::rowid
               ? ",s.content"
               : ",(SELECT c.c1 FROM item_search_content c WHERE c.c0=i.id LIMIT 1)";
  } else {
    // The rowid too, by which the items are then read (in every index, so
    // the listing index still covers the statement).
    sql += ",i.rowid";
  }
  sql += itemsInOrder(query.sort);
  if (walk && parts.key == MatchKey::rowid) {
    sql += " LEFT JOIN item_search s ON s.rowid=i.rowid AND s.item_id=i.id";
  }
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
      "i.id IN (SELECT x.item_id FROM item_texts x WHERE x.text_id IN (SELECT rowid FROM "
      "item_text_search WHERE item_text_search MATCH ?))");
  statement.parameters.push_back(*match);
  conditions.push_back(std::string("NOT ") + matchCondition(MatchUse::condition, key));
  statement.parameters.push_back(std::move(*match));
  if (after) addKeyset(*after, conditions, statement.parameters);
  std::string& sql = statement.sql;
  sql = std::string("SELECT i.id,i.rev") + itemsInOrder(query.sort);
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    sql += i == 0 ? " WHERE " : " AND ";
    sql += conditions[i];
  }
  sql += " ORDER BY ";
  sql += ordering(query.sort);
  if (limit) sql += " LIMIT " + std::to_string(*limit);
  return statement;
}

std::optional<ListingStatement> textWalkStatement(const LibraryQuery& query,
                                                  const std::optional<ListingCursor>& after) {
  if (!searchExpression(query.search)) return std::nullopt;
  ListingStatement statement;
  std::vector<std::string> conditions;
  addFilters(query, conditions, statement.parameters);
  if (after) addKeyset(*after, conditions, statement.parameters);
  // CROSS JOIN keeps the walk in the sort's order over the items, each
  // item's texts found by its id; the id ending every order keeps an item's
  // rows together.
  std::string& sql = statement.sql;
  sql = std::string("SELECT i.id,i.rev,coalesce(s.content,'')||char(31)||x.content") +
        itemsInOrder(query.sort) +
        " CROSS JOIN item_texts x ON x.item_id=i.id LEFT JOIN item_search s ON s.rowid=i.rowid AND "
        "s.item_id=i.id";
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    sql += i == 0 ? " WHERE " : " AND ";
    sql += conditions[i];
  }
  sql += " ORDER BY ";
  sql += ordering(query.sort);
  return statement;
}

std::optional<ListingStatement> searchWalkStatement(const LibraryQuery& query,
                                                    const std::optional<ListingCursor>& after,
                                                    MatchKey key) {
  if (!searchExpression(query.search)) return std::nullopt;
  return listingStatement(query, ListingParts{MatchUse::walkWithText, key, after, {}});
}

}  // namespace stowlet
