/*
 * Keeps what is known of items' pictures: one row of picture_hashes per item and position, and the
 * picture's colours as ranked rows of picture_colours. put() replaces both for one position, and
 * forItem() puts them together again by position. Deletes clear each table in turn, and no method
 * opens a transaction, so the caller needs one where the two must change together. Apart from
 * put(), which needs the tables, the methods that use them ask present() first.
 */
#include "database/PictureTable.h"

#include <bit>

#include "database/SQLiteDatabase.h"
#include "items/PictureColour.h"
#include "support/NumberText.h"

namespace stowlet {
namespace {

// Hashes are stored as SQLite's signed 64-bit integers, bit for bit.
std::string hashText(std::uint64_t hash) {
  // The top bit becomes the sign: a hash with all 64 bits set is stored as -1, and hashOf(-1)
  // gives it back unchanged.
  return std::to_string(std::bit_cast<std::int64_t>(hash));
}

std::uint64_t hashOf(std::int64_t stored) {
  return std::bit_cast<std::uint64_t>(stored);
}

}  // namespace

bool PictureTable::present() {
  // The first answer is kept in present_, so later calls run no query.
  if (!present_) {
    const auto rows = session_.db().rows(
        "SELECT count(*) FROM sqlite_schema WHERE type='table' AND "
        "name IN ('picture_hashes','picture_colours')");
    present_ = !rows.empty() && rows.front().front() == "2";
  }
  return *present_;
}

void PictureTable::put(const std::string& itemID, const StoredPicture& picture) {
  const std::string position = std::to_string(picture.position);
  SQLiteDatabase& db = session_.db();
  // Old colours go first: if five were stored and three come now, ranks 3 and 4 would otherwise
  // stay behind.
  db.execute("DELETE FROM picture_colours WHERE item_id=? AND position=?", {itemID, position});
  // A missing fingerprint is stored as NULL, not 0, because 0 is itself a possible hash.
  const SQLParam hash =
      picture.fingerprint ? SQLParam(hashText(picture.fingerprint->hash)) : SQLParam(std::nullopt);
  db.execute(
      "INSERT OR REPLACE INTO picture_hashes(item_id,position,attachment_id,hash,note) "
      "VALUES(?,?,?,?,?)",
      {itemID, position, picture.attachmentID, hash, picture.note});
  // A picture without a fingerprint still has its row, with its note, but no colours.
  if (!picture.fingerprint) return;
  std::size_t rank = 0;
  for (const DominantColour& colour : picture.fingerprint->colours) {
    // The name and the l, a and b values are worked out from rgb at this moment and stored beside
    // it. forItem() reads back only rgb and share, so a change to labOf() or nearestColourName()
    // reaches stored rows only when they are put again.
    const LabColour lab = labOf(colour.rgb);
    db.execute(
        "INSERT INTO picture_colours(item_id,position,rank,rgb,share,name,l,a,b) "
        "VALUES(?,?,?,?,?,?,?,?,?)",
        {itemID, position, std::to_string(rank++), std::to_string(colour.rgb),
         numberText(colour.share), std::string(nearestColourName(colour.rgb)), numberText(lab.l),
         numberText(lab.a), numberText(lab.b)});
  }
}

std::vector<StoredPicture> PictureTable::forItem(const std::string& itemID) {
  std::vector<StoredPicture> pictures;
  if (!present()) return pictures;
  SQLiteDatabase& db = session_.db();
  db.each(
      "SELECT position,attachment_id,hash,note,hash IS NULL FROM picture_hashes WHERE "
      "item_id=? ORDER BY position",
      {itemID}, [&](const SQLiteDatabase::RowView& row) {
        StoredPicture picture;
        picture.position = static_cast<std::size_t>(row.integer(0));
        picture.attachmentID = std::string(row.text(1));
        // The fifth column tells a NULL hash from a stored 0. Colours start empty and are filled
        // by the second query.
        if (row.integer(4) == 0)
          picture.fingerprint = PictureFingerprint{hashOf(row.integer(2)), {}};
        // An empty note and a NULL one both come back as no note set.
        if (!row.text(3).empty()) picture.note = std::string(row.text(3));
        pictures.push_back(std::move(picture));
      });
  // Must follow the first query, which fills `pictures`. Ordering by rank restores the order in
  // which put() received the colours; rows whose position has no picture with a fingerprint are
  // passed over.
  db.each(
      "SELECT position,rgb,share FROM picture_colours WHERE item_id=? ORDER BY position,rank",
      {itemID}, [&](const SQLiteDatabase::RowView& row) {
        const auto position = static_cast<std::size_t>(row.integer(0));
        for (StoredPicture& picture : pictures) {
          if (picture.position != position || !picture.fingerprint) continue;
          picture.fingerprint->colours.push_back(DominantColour{
              static_cast<std::uint32_t>(row.integer(1)), parseDouble(std::string(row.text(2)))});
        }
      });
  return pictures;
}

void PictureTable::trim(const std::string& itemID, std::size_t count) {
  if (!present()) return;
  const std::string from = std::to_string(count);
  // `count` is the number of leading positions to keep: 3 keeps 0 to 2 and deletes from 3 on, and
  // 0 deletes every row of the item.
  session_.db().execute("DELETE FROM picture_hashes WHERE item_id=? AND position>=?",
                        {itemID, from});
  session_.db().execute("DELETE FROM picture_colours WHERE item_id=? AND position>=?",
                        {itemID, from});
}

void PictureTable::removeItem(const std::string& itemID) {
  if (!present()) return;
  session_.db().execute("DELETE FROM picture_hashes WHERE item_id=?", {itemID});
  session_.db().execute("DELETE FROM picture_colours WHERE item_id=?", {itemID});
}

std::vector<PictureHash> PictureTable::allHashes() {
  std::vector<PictureHash> hashes;
  if (!present()) return hashes;
  // The join leaves out rows whose item is gone, so hashes not yet swept do not appear, nor do
  // those of trashed items.
  session_.db().each(
      "SELECT p.item_id,p.position,p.hash FROM picture_hashes p JOIN items i ON i.id=p.item_id "
      "WHERE p.hash IS NOT NULL AND i.trashed IS NULL ORDER BY p.item_id,p.position",
      {}, [&](const SQLiteDatabase::RowView& row) {
        hashes.push_back(PictureHash{std::string(row.text(0)),
                                     static_cast<std::size_t>(row.integer(1)),
                                     hashOf(row.integer(2))});
      });
  return hashes;
}

std::vector<std::string> PictureTable::visualItemIDs() {
  std::vector<std::string> ids;
  // Reads only the items table, so present() is not asked. has_visual is kept up to date by the
  // triggers of schema step 3; trashed items are included.
  session_.db().each("SELECT id FROM items WHERE has_visual=1 ORDER BY rowid", {},
                     [&](const SQLiteDatabase::RowView& row) { ids.emplace_back(row.text(0)); });
  return ids;
}

std::size_t PictureTable::sweepOrphans() {
  if (!present()) return 0;
  // Only this statement's result is returned: an orphan with 2 hash rows and 10 colour rows counts
  // as 2.
  const auto swept = session_.db().execute(
      "DELETE FROM picture_hashes WHERE item_id NOT IN (SELECT id FROM items)");
  session_.db().execute("DELETE FROM picture_colours WHERE item_id NOT IN (SELECT id FROM items)");
  return static_cast<std::size_t>(swept);
}

}  // namespace stowlet
