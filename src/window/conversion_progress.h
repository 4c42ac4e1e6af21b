// What both windows share about a long conversion: the worker thread's side
// of it, when its progress window appears, and that window's texts and
// layout. Plain data and rules, no toolkit.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "conversion/convert_data_file.h"
#include "window/form_definition.h"

namespace korvane::window {

// The progress window's texts (UTF-8), its client area and its controls'
// rectangles at 96 dpi: "変換中...", the file's name, the bar and キャンセル.
constexpr char ProgressMessageText[] = "変換中...";
constexpr char ProgressCancelText[] = "キャンセル";
constexpr int ProgressClientWidth = 300;
constexpr int ProgressClientHeight = 125;
constexpr Rect ProgressMessageRect = {16, 16, ProgressClientWidth - 32, 14};
constexpr Rect ProgressFileNameRect = {16, 36, ProgressClientWidth - 32, 14};
constexpr Rect ProgressBarRect = {16, 58, ProgressClientWidth - 32, 18};
constexpr Rect ProgressCancelRect = {(ProgressClientWidth - 75) / 2, 88, 75, 25};

// The bar runs from 0 to this many steps, whatever the file's size.
constexpr int ProgressBarSteps = 1000;

// The bar's position for `done` of `total` bytes: 0 to ProgressBarSteps,
// 0 while the total is not known.
int ProgressBarPosition(std::int64_t done, std::int64_t total);

// Called on the worker thread with every progress report, before the window
// takes it; a false return stops the conversion. Empty in the program; tests
// set it to make a conversion slow.
extern ProgressObserver ConversionProgressHook;

// What the worker thread and the window share while a conversion runs: the
// figures, the wish to stop and the end. The worker writes `result` and
// `error` before it sets `finished`; the window reads them after joining it.
struct ConversionProgress {
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> total{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  ConvertResult result = ConvertOk;
  std::exception_ptr error;  // what the conversion threw, if anything
};

// The worker thread's whole work: converts `source` into `destination`
// through ConversionProgressHook, recording the figures in `progress` and
// stopping once `progress.stop` is set (the conversion then ends with
// ConvertCancelled). Calls `changed` (may be empty) after each report and
// once more after `finished` is set, so that the window can wake. Throws
// nothing: an exception of the conversion is kept in `progress.error`.
void RunConversion(ConversionProgress& progress, const std::string& source,
                   const std::string& destination, const std::function<void()>& changed) noexcept;

}  // namespace korvane::window
