// A batch syncs one group on a thread of its own while it converts the next.
// This program makes every allocation on any thread but the main one fail
// while a test asks, as it would where memory runs out, to show that the
// sync thread's failure costs no file.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "conversion/convert_batch.h"
#include "conversion/data_file_format.h"
#include "support/test_files.h"

namespace {

std::atomic<bool> FailAllocationsOffMainThread{false};
// The allocations refused meanwhile: none means the sync thread never
// allocated, and the path the test means was never taken.
std::atomic<int> RefusedAllocations{0};
const std::thread::id MainThread = std::this_thread::get_id();

}  // namespace

// The replacement takes its memory from malloc, so it gives it back to free,
// which the compiler cannot tell apart from a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (FailAllocationsOffMainThread && std::this_thread::get_id() != MainThread) {
    ++RefusedAllocations;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

#pragma GCC diagnostic pop

namespace korvane {
namespace {

using test::BetaFile;
using test::ExpectedReleaseFile;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

TEST(BatchSyncThread, AFailedAllocationThereLosesNoFile) {
  BuildHeaderTemplate();
  TempFolder folder;
  const std::vector<std::string> outputs = {"a.mdt", "b.mdt", "c.mdt"};
  for (const std::string& output : outputs) WriteFile(folder / ("in-" + output), BetaFile(3, 3));

  // Few open files make groups of one file, so that each group but the
  // last is synced on a thread of its own while the next is converted.
  rlimit limit{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &limit));
  rlimit few = limit;
  few.rlim_cur = 36;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &few));
  std::vector<ConvertResult> told;
  BatchConversion batch(
      [&](std::size_t, const ConvertOutcome& outcome) { told.push_back(outcome.result); });
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &limit));

  FailAllocationsOffMainThread = true;
  for (const std::string& output : outputs) {
    batch.Convert(folder / ("in-" + output), folder / output, {});
    if (batch.GroupFull()) batch.StartCommit();
  }
  batch.Commit();
  FailAllocationsOffMainThread = false;

  EXPECT_GE(RefusedAllocations.load(), 1) << "the sync thread never failed to allocate";
  EXPECT_EQ(std::vector<ConvertResult>(outputs.size(), ConvertOk), told);
  for (const std::string& output : outputs) {
    EXPECT_EQ(ExpectedReleaseFile(3), ReadFile(folder / output)) << output;
  }
  EXPECT_EQ(2 * outputs.size(), test::Snapshot(folder.path()).size()) << "a temporary file is left";
}

}  // namespace
}  // namespace korvane
