#include "media/JpegScanCounter.h"

#include <algorithm>

namespace stowlet {
namespace {

constexpr std::uint8_t kStartOfImage = 0xd8;
constexpr std::uint8_t kEndOfImage = 0xd9;
constexpr std::uint8_t kStartOfScan = 0xda;
constexpr std::uint8_t kTemporary = 0x01;
constexpr std::uint8_t kFill = 0xff;

bool restart(std::uint8_t code) {
  return code >= 0xd0 && code <= 0xd7;
}

}  // namespace

// A marker's code, read between segments or where it ends a scan's data.
void JpegScanCounter::marker(std::uint8_t code) {
  if (code == kFill) {
    // Fill bytes before a code, in or out of coded data.
    if (state_ != State::entropyMarker) state_ = State::markerCode;
  } else if (code == kEndOfImage) {
    state_ = State::done;
  } else if (code == 0x00 || code == kStartOfImage || code == kTemporary || restart(code)) {
    // Markers without a segment: restarts inside coded data keep it going.
    state_ =
        state_ == State::entropyMarker && restart(code) ? State::entropy : State::betweenSegments;
  } else {
    startOfScan_ = code == kStartOfScan;
    state_ = State::lengthHigh;
  }
}

void JpegScanCounter::feed(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && state_ != State::done) {
    const std::uint8_t byte = bytes[at];
    switch (state_) {
      case State::betweenSegments:
        // Stray bytes between segments are skipped, as decoders do.
        if (byte == kFill) state_ = State::markerCode;
        ++at;
        break;
      case State::markerCode:
      case State::entropyMarker:
        ++at;
        if (state_ == State::entropyMarker && byte == 0x00) {
          state_ = State::entropy;  // a stuffed 0xFF data byte
        } else {
          marker(byte);
        }
        break;
      case State::lengthHigh:
        remaining_ = static_cast<std::uint32_t>(byte) << 8;
        state_ = State::lengthLow;
        ++at;
        break;
      case State::lengthLow:
        remaining_ |= byte;
        ++at;
        // The length counts its own two bytes; less cannot be a segment.
        if (remaining_ < 2) {
          state_ = State::done;
          break;
        }
        remaining_ -= 2;
        state_ = State::segment;
        [[fallthrough]];
      case State::segment: {
        const std::size_t take = std::min<std::size_t>(remaining_, bytes.size() - at);
        at += take;
        remaining_ -= static_cast<std::uint32_t>(take);
        if (remaining_ > 0) break;
        if (!startOfScan_) {
          state_ = State::betweenSegments;
          break;
        }
        ++scans_;
        state_ = scans_ > limit_ ? State::done : State::entropy;
        break;
      }
      case State::entropy: {
        const auto next =
            std::find(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), kFill);
        at = static_cast<std::size_t>(next - bytes.begin());
        if (at < bytes.size()) {
          state_ = State::entropyMarker;
          ++at;
        }
        break;
      }
      case State::done:
        break;
    }
  }
}

}  // namespace stowlet
