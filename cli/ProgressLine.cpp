/*
 * Stores the latest figures and redraws them over the same line, holding back those that come too
 * soon after the last drawing. Held figures stay pending until a later update() or finish() draws
 * them. Off a terminal update() stores nothing, so the other methods stay silent too.
 */
#include "ProgressLine.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "Formatting.h"

namespace stowlet::cli {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// A rate over less time than this says more about start-up than about speed.
constexpr double kRateAfterSeconds = 0.5;

std::string rateText(double perSecond) {
  char text[32];
  std::snprintf(text, sizeof text, perSecond < 10 ? "%.1f/s" : "%.0f/s", perSecond);
  return text;
}

}  // namespace

ProgressLine::ProgressLine(std::string label, std::string unit)
    : label_(std::move(label)),
      unit_(std::move(unit)),
      terminal_(isatty(STDERR_FILENO) == 1),
      start_(Clock::now()) {}

ProgressLine::~ProgressLine() {
  finish();
}

void ProgressLine::update(std::size_t done, std::optional<std::size_t> total) {
  if (!terminal_) return;
  done_ = done;
  total_ = total;
  pending_ = true;
  const auto now = Clock::now();
  const bool complete = total && done >= *total;
  if (drawn_ && now - *drawn_ < kRedrawEvery && !complete) return;
  draw(now);
}

void ProgressLine::draw(Clock::time_point now) {
  drawn_ = now;
  pending_ = false;
  std::string line = "\r" + label_ + ": " + std::to_string(done_);
  if (total_) line += " of " + std::to_string(*total_);
  line += " " + unit_;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // The rate is the average since start_: 12 done in 4 seconds gives "3.0/s".
  if (seconds >= kRateAfterSeconds && done_ > 0) {
    line += dotSeparator() + rateText(static_cast<double>(done_) / seconds);
  }
  line += "\x1b[K";  // erase what a longer earlier line left
  std::cerr << line << std::flush;
  shown_ = true;
}

void ProgressLine::restart(std::string label) {
  // Must come before the new label, since it may still draw pending figures under the old one.
  finish();
  label_ = std::move(label);
  start_ = Clock::now();
  drawn_.reset();
  pending_ = false;
}

void ProgressLine::clear() {
  if (!shown_) return;
  std::cerr << "\r\x1b[K" << std::flush;
  shown_ = false;
  // Lets the next update() draw at once instead of waiting out the interval.
  drawn_.reset();
}

void ProgressLine::finish() {
  // Afterwards neither flag is set, so a second call, such as the destructor's, prints nothing.
  if (pending_) draw(Clock::now());
  if (!shown_) return;
  std::cerr << "\n" << std::flush;
  shown_ = false;
}

}  // namespace stowlet::cli
