// Makes the window's conversions crawl, so that tests can watch and stop them.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "window/conversion_progress.h"

namespace korvane::test {

// Makes every progress report of the conversions it lives for wait 0.1 s;
// the conversion reports again after its next records, so it crawls.
class SlowConversions {
 public:
  SlowConversions() {
    window::ConversionProgressHook = [](std::int64_t, std::int64_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return true;
    };
  }
  ~SlowConversions() { window::ConversionProgressHook = nullptr; }
  SlowConversions(const SlowConversions&) = delete;
  SlowConversions& operator=(const SlowConversions&) = delete;
};

}  // namespace korvane::test
