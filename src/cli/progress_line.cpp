#include "cli/progress_line.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "cli/interruption.h"
#include "cli/shown_name.h"
#include "conversion/thread_without_signals.h"
#include "translation/translation.h"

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
// RedrawMilliseconds, and is wiped by Clear. A text that lasts, such as the
// saving phase's, during which the conversion tells nothing, is drawn by a
// thread of its own once the line is due.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, std::string label) : err_(err), label_(std::move(label)) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { Clear(); }

  // The conversion's observer; never stops it.
  bool operator()(std::int64_t done, std::int64_t total, ConversionPhase phase) {
    if (phase != ConversionPhase::Copying) {
      ShowLasting(SavingText(label_));
      return true;
    }
    const auto elapsed = Clock::now() - start_;
    if (elapsed < Delay) return true;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (shownWidth_ > 0 && elapsed - drawnAt_ < std::chrono::milliseconds(RedrawMilliseconds)) {
      return true;
    }
    drawnAt_ = elapsed;
    Draw(ProgressText(label_, done, total, std::chrono::duration<double>(elapsed).count()));
    return true;
  }

  // Shows `text` from now until the line is wiped: at once where the line
  // is due, else once it is, unless it is wiped before.
  void ShowLasting(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (text == lasting_ || wiped_) return;
    lasting_ = text;
    if (Clock::now() - start_ >= Delay) {
      Draw(lasting_);
    } else if (!late_.joinable()) {
      late_ = StartWithoutSignals([this] { DrawLastingWhenDue(); });
    }
  }

  // Removes the line, leaving the cursor where it started.
  void Clear() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      wiped_ = true;
    }
    wiping_.notify_all();
    if (late_.joinable()) late_.join();
    if (shownWidth_ == 0) return;
    err_ << '\r' + std::string(shownWidth_, ' ') + '\r' << std::flush;
    shownWidth_ = 0;
    ShowingProgressLine(0);
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto Delay = std::chrono::milliseconds(ProgressShownAfterMilliseconds);
  static constexpr int RedrawMilliseconds = 100;

  // The late thread's work: draws the lasting text once the line is due.
  void DrawLastingWhenDue() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wiping_.wait_until(lock, start_ + Delay, [this] { return wiped_; })) return;
    Draw(lasting_);
  }

  // Writes `text` over the line shown before, blanking what it leaves over.
  // With mutex_ held.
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
  // What follows is shared with the late thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable wiping_;
  Clock::duration drawnAt_{};
  // Bytes, which cover the columns of any UTF-8 text without control
  // characters, as the label is shown.
  std::size_t shownWidth_ = 0;
  std::string lasting_;
  bool wiped_ = false;
  std::thread late_;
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
  const std::string timeLeft = bytesPerSecond > 0
                                   ? Duration(static_cast<std::int64_t>(
                                         static_cast<double>(total - done) / bytesPerSecond + 0.5))
                                   : "--:--";
  return label + "  " + figures + FilledIn(Translated("{1} left"), {timeLeft});
}

std::string SavingText(const std::string& label) {
  return label + "  " + Translated("saving to disk...");
}

std::string WaitingForSyncText(std::size_t files) {
  const char* pattern = files == 1 ? Translated("saving {1} file to disk...")
                                   : Translated("saving {1} files to disk...");
  return FilledIn(pattern, {std::to_string(files)});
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

void WithSyncWaitLine(bool showProgress, std::ostream& err,
                      const std::function<void(const BatchConversion::SyncWaitObserver&)>& commit) {
  if (!showProgress) {
    commit(BatchConversion::SyncWaitObserver());
    return;
  }
  ProgressLine line(err, std::string());
  commit([&line](std::size_t files) { line.ShowLasting(WaitingForSyncText(files)); });
}

}  // namespace korvane::cli
