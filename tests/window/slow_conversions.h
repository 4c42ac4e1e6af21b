// Makes the window's conversions crawl, so that tests can watch and stop them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "conversion/convert_data_file.h"

namespace korvane::test {

// A progress watcher for the window (its ProgressWatcher) that makes every
// progress report wait 0.1 s; the conversion reports again after its next
// records, so it crawls.
inline bool Crawl(std::int64_t, std::int64_t, ConversionPhase) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return true;
}

// A progress watcher that makes the copy crawl, as Crawl does, and then
// holds the conversion in its saving phase, as a slow sync would, until the
// test lets it go: the report of phase Saving waits, once the window can
// show it, for Release. Shared by the watcher's copies.
class SavingHold {
 public:
  bool operator()(std::int64_t done, std::int64_t total, ConversionPhase phase) {
    if (phase == ConversionPhase::Copying) return Crawl(done, total, phase);
    if (phase != ConversionPhase::Saving) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return true;
  }

  // Waits until the conversion is held in its saving phase.
  void WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }

  // Lets the conversion go on, now or when it gets there.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  bool Held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

}  // namespace korvane::test
