#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = korvane::cli::run(args, std::cout, std::cerr);
  std::cout.flush();
  return std::cout.good() ? status : korvane::cli::ExitConversionFailed;
}
