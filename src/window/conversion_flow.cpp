#include "window/conversion_flow.h"

#include <thread>
#include <utility>

namespace korvane::window {
namespace {

ConvertOutcome ConvertWithProgress(const std::string& source, const std::string& destination,
                                   const ProgressObserver& observer) {
  return ConvertDataFileWithCause(source, destination, observer);
}

// The wait, however it ends: a worker still running (the program is asked
// to end, or the view failed) is asked to stop, and is joined before the
// view stops waiting, so that nothing outlives what it uses.
class Waiting {
 public:
  Waiting(ConversionView& view, std::atomic<bool>& stop) : view_(view), stop_(stop) {}
  ~Waiting() {
    if (worker.joinable()) {
      stop_ = true;
      worker.join();
    }
    view_.EndWaiting();
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

  std::thread worker;

 private:
  ConversionView& view_;
  std::atomic<bool>& stop_;
};

}  // namespace

ConversionFlow::ConversionFlow(ConversionView& view, ProgressObserver watcher,
                               Conversion conversion)
    : view_(view),
      watcher_(std::move(watcher)),
      conversion_(conversion ? std::move(conversion) : Conversion(ConvertWithProgress)) {}

void ConversionFlow::Run(const std::string& source, const std::string& destination) {
  {
    Waiting waiting(view_, stopRequested_);
    view_.BeginWaiting(*this);
    waiting.worker = std::thread(&ConversionFlow::Convert, this, source, destination);
    view_.TurnEventLoopUntilFinished();
  }
  if (error_) std::rethrow_exception(error_);
  view_.ShowReport(ReportInWindow(source, destination, outcome_));
  if (closeRequested_) view_.Close();
}

void ConversionFlow::Convert(const std::string& source, const std::string& destination) noexcept {
  try {
    outcome_ = conversion_(source, destination, [this](std::int64_t done, std::int64_t total) {
      if (watcher_ && !watcher_(done, total)) return false;
      done_ = done;
      total_ = total;
      view_.WakeFromWorker();
      return !stopRequested_;
    });
  } catch (...) {
    error_ = std::current_exception();
  }
  finished_ = true;
  view_.WakeFromWorker();
}

void ConversionFlow::ProgressDelayElapsed() {
  if (finished_ || progressShown_) return;
  view_.ShowProgressWindow();
  progressShown_ = true;
  view_.ShowProgress(done_, total_);
  if (stopRequested_) view_.ShowStopRequested();  // asked before it showed
}

void ConversionFlow::ShowLatestProgress() {
  if (progressShown_) view_.ShowProgress(done_, total_);
}

void ConversionFlow::RequestStop() {
  if (stopRequested_.exchange(true)) return;
  if (progressShown_) view_.ShowStopRequested();
}

void ConversionFlow::RequestClose() {
  closeRequested_ = true;
  RequestStop();
}

}  // namespace korvane::window
