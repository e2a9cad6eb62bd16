/*
 * Runs the recognition_state statements on the session's connection and keeps no rows between
 * calls. Reads and deletes ask present() first, so without the table they return empty or do
 * nothing, while put() does not ask and throws there. itemIDsWithAttachments() reads only items
 * and needs no such check.
 */
#include "database/RecognitionTable.h"

#include "database/SQLiteDatabase.h"

namespace stowlet {

bool RecognitionTable::present() {
  // The schema is asked once per object; a false answer is kept too, so a table created later goes
  // unseen by this object.
  if (!present_) {
    const auto rows = session_.db().rows(
        "SELECT count(*) FROM sqlite_schema WHERE type='table' AND name='recognition_state'");
    present_ = !rows.empty() && rows.front().front() == "1";
  }
  return *present_;
}

void RecognitionTable::put(const std::string& itemID, const RecognitionState& state) {
  session_.db().execute(
      "INSERT OR REPLACE INTO recognition_state(item_id,position,attachment_id,note) "
      "VALUES(?,?,?,?)",
      {itemID, std::to_string(state.position), state.attachmentID, state.note});
}

std::vector<RecognitionState> RecognitionTable::forItem(const std::string& itemID) {
  std::vector<RecognitionState> states;
  if (!present()) return states;
  session_.db().each(
      "SELECT position,attachment_id,note FROM recognition_state WHERE item_id=? ORDER BY "
      "position",
      {itemID}, [&](const SQLiteDatabase::RowView& row) {
        RecognitionState state;
        state.position = static_cast<std::size_t>(row.integer(0));
        state.attachmentID = std::string(row.text(1));
        // A NULL note reads as empty text and comes back as nullopt; a stored empty note would as
        // well.
        if (!row.text(2).empty()) state.note = std::string(row.text(2));
        states.push_back(std::move(state));
      });
  return states;
}

// With count 2, positions 0 and 1 stay; count 0 clears the item.
void RecognitionTable::trim(const std::string& itemID, std::size_t count) {
  if (!present()) return;
  session_.db().execute("DELETE FROM recognition_state WHERE item_id=? AND position>=?",
                        {itemID, std::to_string(count)});
}

void RecognitionTable::removeItem(const std::string& itemID) {
  if (!present()) return;
  session_.db().execute("DELETE FROM recognition_state WHERE item_id=?", {itemID});
}

std::size_t RecognitionTable::sweepOrphans() {
  if (!present()) return 0;
  return static_cast<std::size_t>(session_.db().execute(
      "DELETE FROM recognition_state WHERE item_id NOT IN (SELECT id FROM items)"));
}

// A missing attachments array gives NULL, an empty one 0; neither passes the >0 test.
std::vector<std::string> RecognitionTable::itemIDsWithAttachments() {
  std::vector<std::string> ids;
  session_.db().each(
      "SELECT id FROM items WHERE json_array_length(json,'$.attachments')>0 ORDER BY rowid", {},
      [&](const SQLiteDatabase::RowView& row) { ids.emplace_back(row.text(0)); });
  return ids;
}

}  // namespace stowlet
