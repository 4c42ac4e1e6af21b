#include "window/conversion_progress.h"

namespace korvane::window {

int ProgressBarPosition(std::int64_t done, std::int64_t total) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return ProgressBarSteps;
  // In double: a product in 64-bit integers could overflow for huge totals.
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) *
                          ProgressBarSteps);
}

}  // namespace korvane::window
