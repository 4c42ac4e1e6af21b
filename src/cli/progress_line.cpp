#include "cli/progress_line.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "cli/interruption.h"
#include "cli/shown_name.h"

namespace korvane::cli {
namespace {

// Minutes and seconds, with hours in front once there are any.
std::string Duration(std::int64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

// One conversion's progress line on `err`: it appears once the conversion has
// run for ProgressShownAfterMilliseconds, is redrawn in place at most every
// RedrawMilliseconds, and is wiped by Clear.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, std::string label) : err_(err), label_(std::move(label)) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { Clear(); }

  // The conversion's observer; never stops it.
  bool operator()(std::int64_t done, std::int64_t total) {
    const auto elapsed = Clock::now() - start_;
    if (elapsed < std::chrono::milliseconds(ProgressShownAfterMilliseconds)) return true;
    if (shownWidth_ > 0 && elapsed - drawnAt_ < std::chrono::milliseconds(RedrawMilliseconds)) {
      return true;
    }
    drawnAt_ = elapsed;
    Draw(ProgressText(label_, done, total, std::chrono::duration<double>(elapsed).count()));
    return true;
  }

  // Removes the line, leaving the cursor where it started.
  void Clear() {
    if (shownWidth_ == 0) return;
    err_ << '\r' + std::string(shownWidth_, ' ') + '\r' << std::flush;
    shownWidth_ = 0;
    ShowingProgressLine(0);
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr int RedrawMilliseconds = 100;

  // Writes `text` over the line shown before, blanking what it leaves over.
  void Draw(const std::string& text) {
    std::string line = '\r' + text;
    if (text.size() < shownWidth_) line += std::string(shownWidth_ - text.size(), ' ');
    // Told before it is written, so that an interruption meanwhile wipes it all.
    if (text.size() > shownWidth_) shownWidth_ = text.size();
    ShowingProgressLine(shownWidth_);
    err_ << line << std::flush;
  }

  std::ostream& err_;
  const std::string label_;
  const Clock::time_point start_ = Clock::now();
  Clock::duration drawnAt_{};
  // Bytes, which cover the columns of any UTF-8 text without control
  // characters, as the label is shown.
  std::size_t shownWidth_ = 0;
};

}  // namespace

std::string ProgressLabel(const std::string& source, std::size_t index, std::size_t count) {
  constexpr std::size_t limit = 30;  // with the figures, within 80 columns
  std::string name = ShownName(source);
  if (name.size() > limit) name = "..." + ShownEnd(source, limit);
  if (count == 0) return name;
  return "[" + std::to_string(index) + "/" + std::to_string(count) + "] " + name;
}

std::string ProgressText(const std::string& label, std::int64_t done, std::int64_t total,
                         double seconds) {
  constexpr double mebibyte = 1024.0 * 1024.0;
  const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  const double bytesPerSecond = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  char figures[64];
  std::snprintf(figures, sizeof figures, "%3d%%  %.1f MiB/s  ", static_cast<int>(share * 100),
                bytesPerSecond / mebibyte);
  const std::string left = bytesPerSecond > 0
                               ? Duration(static_cast<std::int64_t>(
                                     static_cast<double>(total - done) / bytesPerSecond + 0.5)) +
                                     " left"
                               : "--:-- left";
  return label + "  " + figures + left;
}

void WithProgress(bool showProgress, std::ostream& err, const std::string& label,
                  const std::function<void(const ProgressObserver&)>& convert) {
  if (!showProgress) {
    convert(ProgressObserver());
    return;
  }
  ProgressLine line(err, label);
  convert(std::ref(line));
}

}  // namespace korvane::cli
