// Counts the scans of a JPEG file from its markers, without decoding. A
// progressive decoder passes over every block of the picture once per scan,
// so a small file of thousands of near-empty scans costs minutes of CPU;
// the count lets such a file be refused before its decoding starts.
#pragma once

#include <cstdint>
#include <span>

namespace stowlet {

class JpegScanCounter {
 public:
  // Stops counting once `limit` is passed: what lies beyond makes no
  // difference to a refusal.
  explicit JpegScanCounter(std::uint64_t limit) : limit_(limit) {}

  // The file's next bytes, in order.
  void feed(std::span<const std::uint8_t> bytes);

  // True at the end of the picture or past the limit: later bytes change nothing.
  bool done() const { return state_ == State::done; }
  std::uint64_t scans() const { return scans_; }

 private:
  enum class State {
    betweenSegments,  // looking for the next marker's 0xFF
    markerCode,       // after 0xFF
    lengthHigh,
    lengthLow,
    segment,        // inside a marker segment's body
    entropy,        // inside a scan's coded data
    entropyMarker,  // after 0xFF in coded data
    done,
  };

  void marker(std::uint8_t code);

  std::uint64_t limit_;
  std::uint64_t scans_ = 0;
  State state_ = State::betweenSegments;
  bool startOfScan_ = false;  // the segment being read is a scan header
  std::uint32_t remaining_ = 0;
};

}  // namespace stowlet
