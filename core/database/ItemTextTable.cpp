/*
 * Stores, reads and deletes extra texts of items as rows of item_texts, one per item and source.
 * The code writes only to that table; its triggers carry each change into item_text_search. Reads
 * and deletes ask present() first and do nothing, or return empty, in a library without the
 * tables, while the insert in put() has no such check and needs them.
 */
#include "database/ItemTextTable.h"

#include "database/SQLiteDatabase.h"

namespace stowlet {

bool ItemTextTable::present() {
  // Both names must be found: the count comes back as text, so it is compared with "2", and one
  // table alone gives false.
  return session_.db()
             .rows(
                 "SELECT count(*) FROM sqlite_schema WHERE name IN "
                 "('item_texts','item_text_search')")
             .front()
             .front() == "2";
}

void ItemTextTable::put(const std::string& itemID, const std::string& source,
                        const std::string& text) {
  // Delete and insert rather than an upsert: the triggers keep the index in
  // step with both.
  remove(itemID, source);
  // UNIQUE(item_id,source) would refuse this row if the earlier one were still there.
  session_.db().execute("INSERT INTO item_texts(item_id,source,content) VALUES(?,?,?)",
                        {itemID, source, text});
}

void ItemTextTable::remove(const std::string& itemID, const std::string& source) {
  if (!present()) return;
  session_.db().execute("DELETE FROM item_texts WHERE item_id=? AND source=?", {itemID, source});
}

void ItemTextTable::removeItem(const std::string& itemID) {
  if (!present()) return;
  session_.db().execute("DELETE FROM item_texts WHERE item_id=?", {itemID});
}

std::vector<std::pair<std::string, std::string>> ItemTextTable::forItem(const std::string& itemID) {
  std::vector<std::pair<std::string, std::string>> texts;
  if (!present()) return texts;
  for (const SQLRow& row : session_.db().rows(
           "SELECT source,content FROM item_texts WHERE item_id=? ORDER BY source", {itemID})) {
    texts.emplace_back(row[0], row[1]);
  }
  return texts;
}

std::int64_t ItemTextTable::sweepOrphans() {
  if (!present()) return 0;
  return session_.db().execute(
      "DELETE FROM item_texts WHERE item_id NOT IN (SELECT id FROM items)");
}

}  // namespace stowlet
