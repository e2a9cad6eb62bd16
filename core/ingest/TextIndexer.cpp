/*
 * Turns an item's attachments into searchable text in three steps: under the store's lock it
 * compares the attachments with the stored recognition states, then it reads the unread files with
 * the lock released, then it locks again and writes texts and states in one transaction. Because
 * the item can change in the middle step, its record is fetched again before anything is written.
 * A library run feeds item ids to several threads through one shared counter, and each thread goes
 * through those same steps item by item.
 */
#include "ingest/TextIndexer.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "database/ItemTextTable.h"
#include "database/RecognitionTable.h"
#include "media/MediaProcessor.h"
#include "support/StowletError.h"
#include "support/Text.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

// Holds copies rather than references, since the item record it is built from is gone by the time
// the file is read.
struct Pending {
  std::size_t position = 0;
  std::string attachmentID;
  std::string source;  // "picture:0", "poster:1", "pdf:2"
  std::string file;    // relative to the library
};

struct Read {
  Pending pending;
  Recognition recognition;
};

// An attachment without a path compares as an empty name and is no PDF, so a "pdf:" source implies
// that a path is set.
bool isPdf(const Attachment& attachment) {
  const std::string name = asciiLowercased(attachment.path.value_or(""));
  return attachment.kind == MediaKind::file && name.ends_with(".pdf");
}

// True for a text source of the attachment at `position`.
bool sourceOfPosition(const std::string& source, std::size_t position) {
  const std::string number = std::to_string(position);
  // Pictures and posters must match in full, and a PDF up to the colon after its position, so that
  // position 1 does not claim "picture:12" or "pdf:12:3".
  return source == "picture:" + number || source == "poster:" + number ||
         source.starts_with("pdf:" + number + ":");
}

// Tells whether a source belongs to a position of `count` or higher. For "pdf:12:3" and a count of
// 5, the digits up to the next colon are "12", and 12 >= 5 gives true. Sources with another prefix
// or without a plain number give false and so are kept; a count of 0 matches every well-formed
// source of the three kinds.
bool sourceAtOrAfter(const std::string& source, std::size_t count) {
  for (const char* prefix : {"picture:", "poster:", "pdf:"}) {
    if (!source.starts_with(prefix)) continue;
    const std::string rest = source.substr(std::string_view(prefix).size());
    const std::size_t end = rest.find(':');
    const std::string digits = rest.substr(0, end);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
    return std::stoull(digits) >= count;
  }
  return false;
}

}  // namespace

// The result carries no page: indexItem adds one for each text of a PDF, so "pdf:2" is stored as
// "pdf:2:1", "pdf:2:2" and so on.
std::string TextIndexer::sourceOf(const Attachment& attachment, std::size_t position) {
  const std::string number = std::to_string(position);
  switch (attachment.kind) {
    case MediaKind::image:
      // Only an original that was thumbnailed: the thumbnail's decode
      // passed the size and time budgets that this one would need too.
      return attachment.path && attachment.thumbnailPath ? "picture:" + number : "";
    case MediaKind::gif:
    case MediaKind::video:
      // Their thumbnail is the poster: the first frame or one near the start.
      return attachment.thumbnailPath ? "poster:" + number : "";
    case MediaKind::file:
      return isPdf(attachment) ? "pdf:" + number : "";
  }
  return "";
}

std::size_t TextIndexer::indexItem(const std::string& itemID) {
  return indexItem(itemID, nullptr);
}

std::size_t TextIndexer::indexItem(const std::string& itemID, std::atomic<std::size_t>* notes) {
  LibraryStore::Session session = store_.lock();
  std::vector<Pending> pending;
  {
    const std::optional<LibraryItem> item = session.item(itemID);
    RecognitionTable states(session);
    ItemTextTable texts(session);
    if (!item) {
      // The item is gone, so its states and recognised texts go together; texts from other sources
      // stay.
      session.transaction([&] {
        states.removeItem(itemID);
        for (const auto& [source, text] : texts.forItem(itemID)) {
          if (sourceAtOrAfter(source, 0)) texts.remove(itemID, source);
        }
      });
      return 0;
    }
    const std::vector<RecognitionState> stored = states.forItem(itemID);
    const std::size_t count = item->attachments.size();
    // Looks only at the last state, so it relies on forItem returning them in order of position.
    // When an item shrinks from five attachments to three, the states and texts of positions 3 and
    // 4 are dropped here.
    if (!stored.empty() && stored.back().position >= count) {
      session.transaction([&] {
        states.trim(itemID, count);
        for (const auto& [source, text] : texts.forItem(itemID)) {
          if (sourceAtOrAfter(source, count)) texts.remove(itemID, source);
        }
      });
    }
    for (std::size_t position = 0; position < count; ++position) {
      const Attachment& attachment = item->attachments[position];
      const std::string source = sourceOf(attachment, position);
      if (source.empty()) continue;
      // Position and id must both match: an attachment that moved or was replaced is read again,
      // because its texts are stored under its position.
      const bool done = std::any_of(stored.begin(), stored.end(), [&](const RecognitionState& s) {
        return s.position == position && s.attachmentID == attachment.id;
      });
      if (done) continue;
      // sourceOf gave a source only where the path taken here is set, so neither dereference meets
      // an empty optional.
      const std::string file =
          source.starts_with("poster:") ? *attachment.thumbnailPath : *attachment.path;
      pending.push_back(Pending{position, attachment.id, source, file});
    }
  }
  if (pending.empty()) return 0;

  std::vector<Read> reads;
  {
    // The lock is taken again when `gap` leaves scope, before the item is fetched a second time.
    auto gap = session.unlocked();
    const MediaProcessor media;
    for (const Pending& attachment : pending) {
      Read read{attachment, {}};
      const fs::path file = store_.paths().resolve(attachment.file);
      std::error_code missing;
      if (!fs::exists(file, missing)) {
        // A missing original may come back (repair, a retried download).
        continue;
      }
      read.recognition = attachment.source.starts_with("pdf:")
                             ? media.recognisePdf(file, settings_)
                             : media.recognisePicture(file, settings_);
      reads.push_back(std::move(read));
    }
  }

  // Given up half-way: nothing is stored, so a later run reads it whole.
  if (settings_.stop && settings_.stop->load()) return 0;
  // Only what still matches the item's attachments is stored.
  const std::optional<LibraryItem> item = session.item(itemID);
  if (!item) return 0;
  std::size_t stored = 0;
  RecognitionTable states(session);
  ItemTextTable texts(session);
  // Texts and state are committed together, so an attachment is not marked as read without its
  // text.
  session.transaction([&] {
    const auto existing = texts.forItem(itemID);
    for (const Read& read : reads) {
      const Pending& attachment = read.pending;
      if (attachment.position >= item->attachments.size() ||
          item->attachments[attachment.position].id != attachment.attachmentID) {
        continue;
      }
      // Clears what this position held before, whatever its kind: a two-page PDF in place of a
      // five-page one would otherwise leave pages 3 to 5 searchable.
      for (const auto& [source, text] : existing) {
        if (sourceOfPosition(source, attachment.position)) texts.remove(itemID, source);
      }
      for (const RecognisedText& text : read.recognition.texts) {
        const std::string source = attachment.source.starts_with("pdf:")
                                       ? attachment.source + ":" + std::to_string(text.page)
                                       : attachment.source;
        texts.put(itemID, source, text.text);
      }
      // Stored even when no text was found, which keeps a picture without words from being read on
      // each run.
      states.put(itemID, RecognitionState{attachment.position, attachment.attachmentID,
                                          read.recognition.note});
      ++stored;
      if (notes && read.recognition.note) ++*notes;
    }
  });
  return stored;
}

TextIndexer::Tally TextIndexer::indexLibrary(const Progress& progress,
                                             const std::atomic<bool>& stop, std::size_t jobs) {
  std::vector<std::string> ids;
  {
    // This session must end before the workers start, as indexItem takes the store's lock for
    // itself.
    LibraryStore::Session session = store_.lock();
    RecognitionTable states(session);
    session.transaction([&] { states.sweepOrphans(); });
    ids = states.itemIDsWithAttachments();
  }
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> attachments{0};
  std::atomic<std::size_t> notes{0};
  std::mutex reporting;
  std::size_t done = 0;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      // Each fetch of `next` yields a different index, so no item goes to two threads. `stop` is
      // looked at between items only; within an item it is settings_.stop that discards the reads.
      for (std::size_t i = next++; i < ids.size() && !stop.load(); i = next++) {
        attachments += indexItem(ids[i], &notes);
        std::lock_guard lock(reporting);
        ++done;
        if (progress) progress(done, ids.size());
      }
    } catch (...) {
      std::lock_guard lock(reporting);
      if (!failure) failure = std::current_exception();
      // The others stop at their next item: the cause (missing language
      // data, a library that cannot be written) is the same for them.
      next = ids.size();
    }
  };
  {
    // Leaving this block joins the threads, which is why `failure` and `done` can be read below
    // without the mutex.
    std::vector<std::jthread> workers;
    // Counts from 1 because the calling thread works too: four jobs start three threads, and 0 or
    // 1 starts none.
    for (std::size_t j = 1; j < std::max<std::size_t>(1, jobs); ++j) workers.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
  return Tally{done, attachments.load(), notes.load()};
}

}  // namespace stowlet
