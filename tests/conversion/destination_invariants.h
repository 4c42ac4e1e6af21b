// What must hold of a destination whatever happened to it during
// conversions: it is the old file or one complete output (absent only where
// that is allowed), never empty or partial, and nothing else is left beside
// it.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace korvane::test {

// Passes when `destination` holds exactly one of `wholeStates` ("<missing>"
// among them allows it to be absent).
inline ::testing::AssertionResult HoldsOneOf(const std::string& destination,
                                             const std::vector<Bytes>& wholeStates) {
  const Bytes contents = ReadFile(destination);
  for (const Bytes& whole : wholeStates) {
    if (contents == whole) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << destination << " is neither the old file nor a complete output: "
         << (contents == "<missing>" ? "missing" : std::to_string(contents.size()) + " bytes");
}

// Passes when `folder` holds exactly the files `names`.
inline ::testing::AssertionResult HoldsOnly(const std::string& folder,
                                            const std::set<std::string>& names) {
  std::set<std::string> found;
  for (const auto& entry : Snapshot(folder)) found.insert(entry.first);
  if (found == names) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << folder << " holds:";
  for (const std::string& name : found) failure << " " << name;
  return failure;
}

}  // namespace korvane::test
