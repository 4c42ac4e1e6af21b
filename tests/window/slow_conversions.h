// Makes the window's conversions crawl, so that tests can watch and stop them.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace korvane::test {

// A progress watcher for the window (its ProgressWatcher) that makes every
// progress report wait 0.1 s; the conversion reports again after its next
// records, so it crawls.
inline bool Crawl(std::int64_t, std::int64_t) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return true;
}

}  // namespace korvane::test
