// The statements that every capture, claim, finish, status and item write
// runs. Each must find its rows through an index, whatever the library's
// size; they live here so that a test can check every one's query plan.
#pragma once

namespace stowlet::statements {

// ---- Inbox ----
inline constexpr const char* kEnqueue =
    "INSERT OR IGNORE INTO inbox(request_id,payload,updated) VALUES(?,?,?)";
// The due row changed longest ago: queued or failed rows whose next attempt
// has come and that failed fewer than ?3 times (kMaxCaptureAttempts), and
// processing rows whose processor was lost (updated before ?2).
// One ordered probe of inbox_due per state instead of a sort of the inbox.
inline constexpr const char* kClaim =
    "SELECT request_id,payload,attempts FROM ("
    "SELECT * FROM (SELECT request_id,payload,attempts,updated FROM inbox WHERE state='queued' "
    "AND attempts<?3 AND next_attempt<=?1 ORDER BY updated LIMIT 1) "
    "UNION ALL SELECT * FROM (SELECT request_id,payload,attempts,updated FROM inbox WHERE "
    "state='failed' AND attempts<?3 AND next_attempt<=?1 ORDER BY updated LIMIT 1) "
    "UNION ALL SELECT * FROM (SELECT request_id,payload,attempts,updated FROM inbox WHERE "
    "state='processing' AND updated<?2 ORDER BY updated LIMIT 1)) ORDER BY updated LIMIT 1";
inline constexpr const char* kMarkProcessing =
    "UPDATE inbox SET state='processing',attempts=attempts+1,updated=? WHERE request_id=?";
inline constexpr const char* kFinish =
    "UPDATE inbox SET state=?,updated=?,next_attempt=?,error=?,result=? WHERE request_id=?";
// A claimed row whose payload no longer decodes: failed after this try, with
// a next attempt (?2) that never comes.
inline constexpr const char* kRetireUnreadable =
    "UPDATE inbox SET state='failed',attempts=attempts+1,updated=?1,next_attempt=?2,error=?3 "
    "WHERE request_id=?4";
// A claimed row given back: queued again, its claim's attempt undone (?1),
// due from ?2.
inline constexpr const char* kDefer =
    "UPDATE inbox SET state='queued',attempts=?1,next_attempt=?2,updated=?3 WHERE request_id=?4 "
    "AND state='processing'";
// Queued rows are due at once unless a processor put them off: those become
// due now (?).
inline constexpr const char* kReleaseDeferred =
    "UPDATE inbox SET next_attempt=0 WHERE state='queued' AND next_attempt>?";
inline constexpr const char* kRetryFailed =
    "UPDATE inbox SET state='queued',attempts=0,next_attempt=0 WHERE state='failed'";
// Counts of queued, processing, failed and done rows, and the last change.
// Done rows are nearly all of a grown inbox (they are kept as receipts), so
// they are counted as all rows less those of any other state: a bare COUNT(*)
// is summed page by page, where counting 'done' would step every entry.
inline constexpr const char* kStatus =
    "SELECT (SELECT COUNT(*) FROM inbox WHERE state='queued'),"
    "(SELECT COUNT(*) FROM inbox WHERE state='processing'),"
    "(SELECT COUNT(*) FROM inbox WHERE state='failed'),"
    "(SELECT COUNT(*) FROM inbox)-(SELECT COUNT(*) FROM inbox WHERE state<'done')"
    "-(SELECT COUNT(*) FROM inbox WHERE state>'done'),"
    "(SELECT MAX(updated) FROM inbox)";
// Failed rows and processing rows whose processor was lost (updated before
// ?), oldest change first; the address is read where the payload is JSON.
inline constexpr const char* kFailures =
    "SELECT request_id,state,CASE WHEN json_valid(payload) THEN json_extract(payload,'$.url') "
    "END,attempts,updated,next_attempt,error FROM inbox WHERE state='failed' OR "
    "(state='processing' AND updated<?) ORDER BY updated,request_id";
// The failed rows changed last, newest first, at most ?.
inline constexpr const char* kRecentFailures =
    "SELECT request_id,state,CASE WHEN json_valid(payload) THEN json_extract(payload,'$.url') "
    "END,attempts,updated,next_attempt,error FROM inbox WHERE state='failed' "
    "ORDER BY updated DESC LIMIT ?";
// The addresses of the rows being processed, claimed longest ago first, at most ?.
inline constexpr const char* kProcessingAddresses =
    "SELECT CASE WHEN json_valid(payload) THEN json_extract(payload,'$.url') END,CASE WHEN "
    "json_valid(payload) THEN json_extract(payload,'$.title') END FROM inbox WHERE "
    "state='processing' ORDER BY updated LIMIT ?";
// Processing rows whose claim has not run out yet (updated at or after ?):
// held by a processor that is at work or stopped, which no row can tell.
inline constexpr const char* kHeld =
    "SELECT request_id,state,CASE WHEN json_valid(payload) THEN json_extract(payload,'$.url') "
    "END,attempts,updated,next_attempt,error FROM inbox WHERE state='processing' AND updated>=? "
    "ORDER BY updated,request_id";
// How many rows kClaim would hand out now, one after another (its parameters).
inline constexpr const char* kDueCount =
    "SELECT COUNT(*) FROM inbox WHERE ((state='queued' OR state='failed') AND attempts<?3 AND "
    "next_attempt<=?1) OR (state='processing' AND updated<?2)";
inline constexpr const char* kReceipt = "SELECT state FROM inbox WHERE request_id=?";
inline constexpr const char* kReceiptResult = "SELECT result FROM inbox WHERE request_id=?";

// ---- Items ----
inline constexpr const char* kItemByKey = "SELECT json FROM items WHERE dedupe=?";
inline constexpr const char* kItemKeyExists = "SELECT 1 FROM items WHERE dedupe=?";
inline constexpr const char* kItemByID = "SELECT rev,json FROM items WHERE id=?";
inline constexpr const char* kItemRowid = "SELECT rowid FROM items WHERE id=?";
// The index entries an insert under an id writes beside the new row that
// kItemRowid does not read: the trash index's and the memberships'.
inline constexpr const char* kWarmTrashIndex =
    "SELECT trashed FROM items INDEXED BY items_trash WHERE id=?";
inline constexpr const char* kWarmMemberships = "SELECT 1 FROM memberships WHERE item_id=?";
inline constexpr const char* kInsertItem =
    "INSERT OR IGNORE INTO items(id,dedupe,title,source,captured,favourite,trashed,json) "
    "VALUES(?,?,?,?,?,?,?,?)";
inline constexpr const char* kDeleteItem = "DELETE FROM items WHERE id=?";
// Every record, for an export: read whole, oldest capture first.
inline constexpr const char* kAllRecordsByCapture = "SELECT json FROM items ORDER BY captured";
inline constexpr const char* kUpdateItem =
    "UPDATE items SET title=?,captured=?,favourite=?,trashed=?,json=? WHERE id=?";

// ---- Search rows ----
// This build keeps an item's search row at the item's rowid. Rows written by
// older builds sit at any rowid, so the item id is checked too, and an update
// that found nothing there falls back to looking the row up by item id (a
// scan, once per item written the old way).
inline constexpr const char* kDeleteSearchRow =
    "DELETE FROM item_search WHERE rowid=? AND item_id=?";
// The rowids of an item's rows wherever they sit, through the index on the
// full-text table's content (item_search_item; c0 holds item_id).
inline constexpr const char* kSearchRowidsOfItem = "SELECT id FROM item_search_content WHERE c0=?";
// "1" when that index is there.
inline constexpr const char* kSearchRowIndexPresent =
    "SELECT count(*) FROM sqlite_schema WHERE type='index' AND name='item_search_item'";
inline constexpr const char* kSearchRowAt = "SELECT item_id,content FROM item_search WHERE rowid=?";
inline constexpr const char* kDeleteSearchRowAt = "DELETE FROM item_search WHERE rowid=?";
inline constexpr const char* kInsertSearchRowAt =
    "INSERT INTO item_search(rowid,item_id,content) VALUES(?,?,?)";
// Rows where this build never puts one, at most ? of each kind: below rowid 1
// (moved aside by a save) and past every item's rowid (written by an older
// build). Rowid ranges, which the full-text table answers without a scan.
inline constexpr const char* kRowsBelowOne =
    "SELECT rowid,item_id,content FROM item_search WHERE rowid<1 ORDER BY rowid LIMIT ?";
inline constexpr const char* kRowsPastItems =
    "SELECT rowid,item_id,content FROM item_search WHERE rowid>(SELECT max(rowid) FROM items) "
    "ORDER BY rowid LIMIT ?";
// Once no row sits out of those ranges, one sweep over every row in rowid
// order finds those that sit inside them at another item's rowid, or at a
// rowid no item has (an older build deleted that item). Where it has got to
// is kept in a table of its own (-1 once it has gone through), so that it
// runs once per library, a stretch at a time, and goes on where it stopped.
inline constexpr const char* kCreateSweep =
    "CREATE TABLE IF NOT EXISTS search_row_sweep(next INTEGER NOT NULL)";
inline constexpr const char* kSweepPosition = "SELECT next FROM search_row_sweep";
inline constexpr const char* kStartSweep = "INSERT INTO search_row_sweep(next) VALUES(1)";
inline constexpr const char* kMoveSweep = "UPDATE search_row_sweep SET next=?";
// Rows from rowid ? on, ? of them: each with its item's id at that rowid,
// empty when none, and the last rowid looked at.
inline constexpr const char* kSweepRows =
    "SELECT s.rowid,s.item_id,s.content,i.id FROM item_search s LEFT JOIN items i ON "
    "i.rowid=s.rowid WHERE s.rowid>=? ORDER BY s.rowid LIMIT ?";
// An orphaned row that sat at an item's rowid goes where older builds put rows.
inline constexpr const char* kInsertSearchRow =
    "INSERT INTO item_search(item_id,content) VALUES(?,?)";

// "1" when a search row sits where this build never puts one: below rowid 1
// (moved aside) or above every item's rowid (written by an older build).
// Three ends of indexes, whatever the library's size. Read from the
// full-text table's own store of its rows (one row a document, under the
// same rowid), so that an opening asks this without loading the full-text
// table itself.
inline constexpr const char* kSearchRowsMisplaced =
    "SELECT (SELECT min(rowid) FROM item_search_content)<1 OR (SELECT max(rowid) FROM "
    "item_search_content)>(SELECT max(rowid) FROM items)";

// How many search rows match, counted up to the second parameter.
inline constexpr const char* kCountMatchesUpTo =
    "SELECT count(*) FROM (SELECT 1 FROM item_search WHERE item_search MATCH ? LIMIT ?)";

// ---- Memberships ----
inline constexpr const char* kDeleteMemberships = "DELETE FROM memberships WHERE item_id=?";
inline constexpr const char* kInsertMembership =
    "INSERT OR IGNORE INTO memberships(item_id,collection_id) SELECT ?,id FROM collections "
    "WHERE id=?";
// Each collection with the number of its items outside the trash: all its
// memberships, counted in the collection index alone, less those of trashed
// items, found through the trash's partial index. Joining every membership
// to its item instead costs one lookup per member, most of a second at a
// million items.
inline constexpr const char* kCollectionCounts =
    "WITH members(collection_id,n) AS (SELECT collection_id,COUNT(*) FROM memberships INDEXED BY "
    "memberships_collection GROUP BY collection_id), trashed(collection_id,n) AS (SELECT "
    "tm.collection_id,COUNT(*) FROM items t INDEXED BY items_trashed JOIN memberships tm ON "
    "tm.item_id=t.id WHERE t.trashed IS NOT NULL GROUP BY tm.collection_id) SELECT "
    "c.id,c.name,COALESCE(members.n,0)-COALESCE(trashed.n,0) FROM collections c LEFT JOIN members "
    "ON members.collection_id=c.id LEFT JOIN trashed ON trashed.collection_id=c.id ORDER BY "
    "c.name COLLATE NOCASE";

}  // namespace stowlet::statements
