// A command line of the tables of batches, run in a folder of its own.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_files.h"

namespace korvane::test {

struct BatchCase {
  const char* what;
  std::function<void()> prepare;  // makes further files in the fixture's folder
  std::vector<std::string> args;
  int exitCode;
  std::string err;
  std::vector<std::pair<std::string, Bytes>> files;  // what they hold afterwards
};

}  // namespace korvane::test
