// The convert button's flow without a window: a view that records what it is
// asked to show, and a conversion that runs until the test lets it end.
#include "window/conversion_flow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane::window {
namespace {

const std::string Completed = "report 変換完了しました。";
const std::string Cancelled = "report 変換を中止しました。";

// A conversion that reports 0 of 100 bytes, then 50 of 100 again and again
// until the test releases it (or, with `endOnStop`, until it is told to
// stop), then 100 of 100 as the real one does while it saves the file, and
// again at the last chance before it puts it in place, unless it has been
// told to stop; it ends with ConvertCancelled if told to stop at any report.
// The test may hold it in its saving phase (until `saved`) and after its
// last chance (until `placed`), and see it get there.
struct FakeConversion {
  std::atomic<bool> release{false};
  std::atomic<bool> endOnStop{false};
  std::atomic<bool> saved{true};
  std::atomic<bool> placed{true};
  std::atomic<bool> saving{false};          // it has reported the saving phase
  std::atomic<bool> pastLastChance{false};  // it is putting the file in place
  bool throws = false;

  ConvertOutcome Run(const ProgressObserver& observer) {
    if (throws) throw std::runtime_error("disk on fire");
    bool stopped = !observer(0, 100, ConversionPhase::Copying);
    while (!release && !(stopped && endOnStop)) {
      stopped = !observer(50, 100, ConversionPhase::Copying) || stopped;
      Pause();
    }
    stopped = !observer(100, 100, ConversionPhase::Saving) || stopped;
    saving = true;
    while (!saved) Pause();
    stopped = stopped || !observer(100, 100, ConversionPhase::Placing);
    if (stopped) return {ConvertCancelled, {}};
    pastLastChance = true;
    while (!placed) Pause();
    return {ConvertOk, {}};
  }

  static void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
};

// Waits until `reached` is true.
void WaitFor(const std::atomic<bool>& reached) {
  while (!reached) FakeConversion::Pause();
}

// Records, in order, what the flow asks the window to do. Its event loop is
// the test's script, run once, followed by a wait for the worker's end.
class RecordingView : public ConversionView {
 public:
  std::vector<std::string> log;
  std::string lastBar;  // done/total as the bar last showed them
  ConvertReport lastReport{};
  std::function<void(ConversionFlow&)> script;
  bool loopEndsEarly = false;  // as when the program is asked to end

  void BeginWaiting(ConversionFlow& flow) override {
    flow_ = &flow;
    log.push_back("begin");
  }
  void TurnEventLoopUntilFinished() override {
    if (script) script(*flow_);
    if (!loopEndsEarly) WaitUntilFinished(*flow_);
  }
  void WakeFromWorker() noexcept override {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_.notify_all();
  }
  void ShowProgressWindow() override { log.push_back("progress window"); }
  void ShowProgress(std::int64_t done, std::int64_t total) override {
    log.push_back("bar");
    lastBar = std::to_string(done) + "/" + std::to_string(total);
  }
  void ShowStopRequested() override { log.push_back("stop shown"); }
  void ShowSaving() override { log.push_back("saving"); }
  void ShowStopTooLate() override { log.push_back("too late"); }
  void EndWaiting() noexcept override { log.push_back("end"); }
  void ShowReport(const WindowReport& report) override {
    log.push_back(std::string("report ") + report.report.text);
    if (!report.cause.empty()) log.push_back("cause " + report.cause);
    lastReport = report.report;
  }
  void Close() override { log.push_back("close"); }

  void WaitUntilFinished(const ConversionFlow& flow) {
    std::unique_lock<std::mutex> lock(mutex_);
    woken_.wait(lock, [&flow] { return flow.Finished(); });
  }

 private:
  ConversionFlow* flow_ = nullptr;
  std::mutex mutex_;
  std::condition_variable woken_;
};

struct FlowCase {
  const char* what;
  // What the window does while the conversion runs, on its own thread.
  std::function<void(ConversionFlow&, FakeConversion&, RecordingView&)> script;
  std::vector<std::string> expected;
  bool loopEndsEarly = false;
  bool watcherStops = false;
};

// The new file is being saved, which the conversion holds until the test
// lets it go on: `release` ends the copying, and the flow is given its
// saving phase to show.
void HoldInSavingPhase(ConversionFlow& flow, FakeConversion& conversion) {
  conversion.saved = false;
  conversion.release = true;
  WaitFor(conversion.saving);
  flow.ShowLatestProgress();
}

TEST(ConversionFlow, ShowsProgressStopsOnceAndReportsInOrder) {
  const FlowCase cases[] = {
      {"left alone, quick",
       [](ConversionFlow&, FakeConversion& conversion, RecordingView&) {
         conversion.release = true;
       },
       {"begin", "end", Completed}},
      {"the delay ends after the conversion",
       [](ConversionFlow& flow, FakeConversion& conversion, RecordingView& view) {
         conversion.release = true;
         view.WaitUntilFinished(flow);
         flow.ProgressDelayElapsed();
         flow.ShowLatestProgress();
       },
       {"begin", "end", Completed}},
      {"left alone, long",
       [](ConversionFlow& flow, FakeConversion& conversion, RecordingView&) {
         flow.ProgressDelayElapsed();
         flow.ProgressDelayElapsed();  // one progress window only
         conversion.release = true;
       },
       {"begin", "progress window", "bar", "end", Completed}},
      {"キャンセル, then Escape",
       [](ConversionFlow& flow, FakeConversion& conversion, RecordingView&) {
         flow.ProgressDelayElapsed();
         flow.RequestStop();
         flow.RequestStop();
         conversion.release = true;
       },
       {"begin", "progress window", "bar", "stop shown", "end", Cancelled}},
      {"stop pressed before the progress window showed",
       [](ConversionFlow& flow, FakeConversion& conversion, RecordingView&) {
         flow.RequestStop();
         flow.ProgressDelayElapsed();
         flow.RequestStop();
         conversion.release = true;
       },
       {"begin", "progress window", "bar", "stop shown", "end", Cancelled}},
      {"the main window's close box",
       [](ConversionFlow& flow, FakeConversion& conversion, RecordingView&) {
         flow.ProgressDelayElapsed();
         flow.RequestClose();
         flow.RequestStop();
         conversion.release = true;
       },
       {"begin", "progress window", "bar", "stop shown", "end", Cancelled, "close"}},
      {"the main window's close box before the progress window",
       [](ConversionFlow& flow, FakeConversion& conversion, RecordingView&) {
         flow.RequestClose();
         conversion.release = true;
       },
       {"begin", "end", Cancelled, "close"}},
      {"the program is asked to end",
       [](ConversionFlow&, FakeConversion& conversion, RecordingView&) {
         conversion.endOnStop = true;
       },
       {"begin", "end", Cancelled},
       true},
      {"saving, then too late to stop",
       [](ConversionFlow& flow, FakeConversion& conversion, RecordingView&) {
         flow.ProgressDelayElapsed();
         HoldInSavingPhase(flow, conversion);
         flow.ShowLatestProgress();  // no second saving
         conversion.placed = false;
         conversion.saved = true;
         WaitFor(conversion.pastLastChance);
         flow.ShowLatestProgress();
         flow.ShowLatestProgress();  // no second too late
         flow.RequestStop();         // refused: the file is taking its name
         conversion.placed = true;
       },
       {"begin", "progress window", "bar", "saving", "too late", "end", Completed}},
      {"キャンセル while saving",
       [](ConversionFlow& flow, FakeConversion& conversion, RecordingView&) {
         flow.ProgressDelayElapsed();
         HoldInSavingPhase(flow, conversion);
         flow.RequestStop();
         conversion.saved = true;
       },
       {"begin", "progress window", "bar", "saving", "stop shown", "end", Cancelled}},
      {"the progress window shows while saving",
       [](ConversionFlow& flow, FakeConversion& conversion, RecordingView&) {
         HoldInSavingPhase(flow, conversion);  // no progress window yet
         flow.ProgressDelayElapsed();
         conversion.saved = true;
       },
       {"begin", "progress window", "saving", "end", Completed}},
      {"the watcher stops it",
       [](ConversionFlow&, FakeConversion& conversion, RecordingView&) {
         conversion.release = true;
       },
       {"begin", "end", Cancelled},
       false,
       true},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeConversion conversion;
    RecordingView view;
    view.loopEndsEarly = c.loopEndsEarly;
    view.script = [&](ConversionFlow& flow) { c.script(flow, conversion, view); };
    const ProgressObserver watcher = [&c](std::int64_t, std::int64_t, ConversionPhase) {
      return !c.watcherStops;
    };
    ConversionFlow flow(view, watcher,
                        [&](const std::string& source, const std::string& destination,
                            const ProgressObserver& observer) {
                          EXPECT_EQ("in.mdt", source);
                          EXPECT_EQ("out.mdt", destination);
                          return conversion.Run(observer);
                        });

    flow.Run("in.mdt", "out.mdt");

    EXPECT_EQ(c.expected, view.log);
    EXPECT_TRUE(flow.Finished());
  }
}

// The bar shows the latest report, once the progress window shows.
TEST(ConversionFlow, BarFollowsTheLatestReport) {
  FakeConversion conversion;
  RecordingView view;
  std::atomic<int> reports{0};
  view.script = [&](ConversionFlow& flow) {
    flow.ShowLatestProgress();  // no progress window yet
    flow.ProgressDelayElapsed();
    while (reports < 3) std::this_thread::yield();
    flow.ShowLatestProgress();
    conversion.release = true;
  };
  ConversionFlow flow(
      view, [&reports](std::int64_t, std::int64_t, ConversionPhase) { return ++reports > 0; },
      [&](const std::string&, const std::string&, const ProgressObserver& observer) {
        return conversion.Run(observer);
      });

  flow.Run("in.mdt", "out.mdt");

  EXPECT_EQ((std::vector<std::string>{"begin", "progress window", "bar", "bar", "end", Completed}),
            view.log);
  EXPECT_EQ("50/100", view.lastBar);
}

// A new file in place whose folder could not be synced is shown with its
// own message and the warning icon, never in the success box.
TEST(ConversionFlow, ConvertedFileWhoseNameIsNotDurableIsAWarning) {
  RecordingView view;
  ConversionFlow flow(
      view, {}, [](const std::string&, const std::string&, const ProgressObserver&) {
        return FailedCommit(
            FailureCause::FromErrno(FailedFile::Destination, FailedStep::SyncFolder, EIO));
      });

  flow.Run("in.mdt", "out.mdt");

  ASSERT_EQ(4u, view.log.size());
  EXPECT_EQ((std::vector<std::string>{
                "begin", "end",
                "report 変換は完了しましたが、フォルダーの変更をディスクに保存できませんでした。"}),
            std::vector<std::string>(view.log.begin(), view.log.begin() + 3));
  EXPECT_EQ(0u, view.log[3].rfind("cause ", 0)) << "the folder's error under the message";
  EXPECT_EQ(MessageBoxIconWarning | MessageBoxOk, view.lastReport.flags);
}

// An exception of the conversion reaches the caller once the worker has
// ended and the window has stopped waiting; nothing is reported.
TEST(ConversionFlow, ExceptionOfTheConversionIsThrownAfterTheWait) {
  FakeConversion conversion;
  conversion.throws = true;
  RecordingView view;
  ConversionFlow flow(
      view, {}, [&](const std::string&, const std::string&, const ProgressObserver& observer) {
        return conversion.Run(observer);
      });

  EXPECT_THROW(flow.Run("in.mdt", "out.mdt"), std::runtime_error);

  EXPECT_EQ((std::vector<std::string>{"begin", "end"}), view.log);
}

}  // namespace
}  // namespace korvane::window
