// The fixture of tests that work with names relative to the current folder.
#pragma once

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace korvane::test {

// Runs each test inside a fresh temporary folder that is the current folder.
class FreshFolderTest : public ::testing::Test {
 protected:
  CurrentTempFolder folder_;
};

}  // namespace korvane::test
