// The convert button's flow, the same in both windows: the conversion runs on
// a worker thread while the window waits, a progress window shows when it
// lasts, the user may stop it, and its outcome is reported in one box. The
// window supplies what it shows and its event loop through ConversionView;
// the flow decides what happens when. No toolkit.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "conversion/convert_data_file.h"
#include "window/window_report.h"

namespace korvane::window {

class ConversionFlow;

// What the flow asks of the window it runs in. Every call comes on the
// window's thread, except WakeFromWorker.
class ConversionView {
 public:
  virtual ~ConversionView() = default;

  // The conversion is about to start: from now on the window takes no input
  // but keeps repainting, shows the wait cursor, hands its events to `flow`
  // and calls flow.ProgressDelayElapsed() once ProgressShownAfterMilliseconds
  // have passed.
  virtual void BeginWaiting(ConversionFlow& flow) = 0;
  // Turns the window's event loop until flow.Finished(), or until the
  // program is asked to end (the flow then stops the conversion).
  virtual void TurnEventLoopUntilFinished() = 0;
  // Called on the worker thread after each progress report and once more
  // after the conversion has finished, for the event loop to wake. Throws
  // nothing.
  virtual void WakeFromWorker() noexcept = 0;
  // Shows the progress window over the window, at 0 on its bar.
  virtual void ShowProgressWindow() = 0;
  // Shows `done` of `total` bytes on the progress window's bar.
  virtual void ShowProgress(std::int64_t done, std::int64_t total) = 0;
  // The stop has been asked for: the progress window's キャンセル takes no
  // further press.
  virtual void ShowStopRequested() = 0;
  // The new file is being made durable, which no figure measures: the
  // progress window says so, with a busy bar; キャンセル still stops.
  virtual void ShowSaving() = 0;
  // The new file is taking the destination's name and can no longer be
  // stopped: キャンセル takes no further press.
  virtual void ShowStopTooLate() = 0;
  // The worker has ended: the progress window goes, the window takes input
  // again and the wait cursor goes. Called also when the flow fails.
  virtual void EndWaiting() noexcept = 0;
  // Shows the outcome in one message box, its cause below its message, and
  // returns when it is answered.
  virtual void ShowReport(const WindowReport& report) = 0;
  // Closes the window, as its close box does when no conversion runs.
  virtual void Close() = 0;
};

class ConversionFlow {
 public:
  // Converts a source into a destination, telling the observer how far it
  // got; the conversion stops with ConvertCancelled when it returns false.
  // Its outcome carries why it failed, as ConvertDataFileWithCause's does.
  using Conversion = std::function<ConvertOutcome(
      const std::string& source, const std::string& destination, const ProgressObserver& observer)>;

  // A flow shown in `view`. `watcher` (may be empty) sees each progress
  // report on the worker thread once the window can show it, before the
  // flow decides whether to go on, and stops the conversion by returning
  // false; tests make a conversion, or its saving phase, slow with it.
  // `conversion` is ConvertDataFile unless a test gives another.
  explicit ConversionFlow(ConversionView& view, ProgressObserver watcher = {},
                          Conversion conversion = {});
  ConversionFlow(const ConversionFlow&) = delete;
  ConversionFlow& operator=(const ConversionFlow&) = delete;

  // Converts `source` into `destination` on a worker thread while the view
  // waits, then reports the outcome with its cause (ReportInWindow); closes the view after the
  // report when RequestClose was called meanwhile. An exception of the conversion is thrown here
  // once the worker has ended and the view has stopped waiting, with no report.
  void Run(const std::string& source, const std::string& destination);

  // Whether the worker has finished; may be asked on any thread.
  bool Finished() const { return finished_; }

  // What the window calls while it waits. The delay has elapsed: the
  // progress window shows, unless the conversion has finished.
  void ProgressDelayElapsed();
  // Brings the progress window up to the latest report: the bar, or the
  // saving phase and, once the new file takes the destination's name, that
  // it can no longer be stopped.
  void ShowLatestProgress();
  // Asks the conversion to stop: キャンセル, Escape or the progress window's
  // close box. Only the first request counts, and none once the new file
  // takes the destination's name; one made before the progress window
  // showed is shown on it when it shows.
  void RequestStop();
  // The main window's close box: stops the conversion, and the window closes
  // once the outcome has been reported.
  void RequestClose();

 private:
  // Whether a stop has been asked for, or can no longer be: the new file
  // takes the destination's name.
  enum class Stop { NotAsked, Asked, TooLate };

  // The worker thread's whole work; throws nothing.
  void Convert(const std::string& source, const std::string& destination) noexcept;
  // The worker's observer: records the report for the window, lets the
  // watcher see it, and says whether to go on.
  bool Report(std::int64_t done, std::int64_t total, ConversionPhase phase);
  // Asks the worker to stop, unless that has been asked already or it is
  // too late; true when this was the request that counts.
  bool AskToStop();

  ConversionView& view_;
  ProgressObserver watcher_;
  Conversion conversion_;

  // Shared with the worker, which writes `outcome_` and `error_` before it
  // sets `finished_`; the window's thread reads them after joining it.
  std::atomic<std::int64_t> done_{0};
  std::atomic<std::int64_t> total_{0};
  std::atomic<ConversionPhase> phase_{ConversionPhase::Copying};
  std::atomic<Stop> stop_{Stop::NotAsked};
  std::atomic<bool> finished_{false};
  ConvertOutcome outcome_;
  std::exception_ptr error_;

  // The window's thread only.
  bool progressShown_ = false;
  bool savingShown_ = false;
  bool tooLateShown_ = false;
  bool closeRequested_ = false;
};

}  // namespace korvane::window
