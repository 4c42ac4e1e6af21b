#include "window/conversion_flow.h"

#include <functional>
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
  Waiting(ConversionView& view, std::function<void()> stop) : view_(view), stop_(std::move(stop)) {}
  ~Waiting() {
    if (worker.joinable()) {
      stop_();
      worker.join();
    }
    view_.EndWaiting();
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

  std::thread worker;

 private:
  ConversionView& view_;
  std::function<void()> stop_;
};

}  // namespace

ConversionFlow::ConversionFlow(ConversionView& view, ProgressObserver watcher,
                               Conversion conversion)
    : view_(view),
      watcher_(std::move(watcher)),
      conversion_(conversion ? std::move(conversion) : Conversion(ConvertWithProgress)) {}

void ConversionFlow::Run(const std::string& source, const std::string& destination) {
  {
    Waiting waiting(view_, [this] { AskToStop(); });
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
    outcome_ = conversion_(source, destination,
                           [this](std::int64_t done, std::int64_t total, ConversionPhase phase) {
                             return Report(done, total, phase);
                           });
  } catch (...) {
    error_ = std::current_exception();
  }
  finished_ = true;
  view_.WakeFromWorker();
}

bool ConversionFlow::Report(std::int64_t done, std::int64_t total, ConversionPhase phase) {
  done_ = done;
  total_ = total;
  phase_ = phase;
  view_.WakeFromWorker();
  if (watcher_ && !watcher_(done, total, phase)) return false;
  if (phase != ConversionPhase::Placing) return stop_ != Stop::Asked;
  // The last chance to stop: from here on a stop asked for is refused, so
  // that every stop the window accepts is honoured.
  Stop notAsked = Stop::NotAsked;
  if (!stop_.compare_exchange_strong(notAsked, Stop::TooLate)) return false;
  view_.WakeFromWorker();
  return true;
}

bool ConversionFlow::AskToStop() {
  Stop notAsked = Stop::NotAsked;
  return stop_.compare_exchange_strong(notAsked, Stop::Asked);
}

void ConversionFlow::ProgressDelayElapsed() {
  if (finished_ || progressShown_) return;
  view_.ShowProgressWindow();
  progressShown_ = true;
  ShowLatestProgress();
  if (stop_ == Stop::Asked) view_.ShowStopRequested();  // asked before it showed
}

void ConversionFlow::ShowLatestProgress() {
  if (!progressShown_) return;
  // The worker sets the phase after the figures: a phase read first is
  // never newer than the figures read after it.
  if (phase_ == ConversionPhase::Copying) {
    view_.ShowProgress(done_, total_);
    return;
  }
  if (!savingShown_) view_.ShowSaving();
  savingShown_ = true;
  if (tooLateShown_ || stop_ != Stop::TooLate) return;
  view_.ShowStopTooLate();
  tooLateShown_ = true;
}

void ConversionFlow::RequestStop() {
  if (AskToStop() && progressShown_) view_.ShowStopRequested();
}

void ConversionFlow::RequestClose() {
  closeRequested_ = true;
  RequestStop();
}

}  // namespace korvane::window
