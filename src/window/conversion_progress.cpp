#include "window/conversion_progress.h"

namespace korvane::window {

ProgressObserver ConversionProgressHook;

int ProgressBarPosition(std::int64_t done, std::int64_t total) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return ProgressBarSteps;
  // In double: a product in 64-bit integers could overflow for huge totals.
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) *
                          ProgressBarSteps);
}

void RunConversion(ConversionProgress& progress, const std::string& source,
                   const std::string& destination, const std::function<void()>& changed) noexcept {
  const ProgressObserver hook = ConversionProgressHook;
  try {
    progress.result =
        ConvertDataFile(source, destination, [&](std::int64_t done, std::int64_t total) {
          if (hook && !hook(done, total)) return false;
          progress.done = done;
          progress.total = total;
          if (changed) changed();
          return !progress.stop;
        });
  } catch (...) {
    progress.error = std::current_exception();
  }
  progress.finished = true;
  try {
    if (changed) changed();
  } catch (...) {
    // The window polls `finished` as well; a lost wake-up only delays it.
  }
}

}  // namespace korvane::window
