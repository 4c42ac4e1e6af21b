#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/interruption.h"

#ifdef _WIN32
#include <windows.h>

// Windows hands the arguments over as UTF-16; the converter takes UTF-8.
static std::string Utf8(const wchar_t* wide) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
  if (length > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], length, nullptr, nullptr);
  text.pop_back();  // the terminator
  return text;
}

int wmain(int argc, wchar_t** argv) {
  ::SetConsoleOutputCP(CP_UTF8);  // the messages are UTF-8
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf8(argv[i]));
#else
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
#endif
  korvane::cli::RemoveTemporaryFileOnInterruption();
  const int status = korvane::cli::run(args, std::cout, std::cerr);
  std::cout.flush();
  return std::cout.good() ? status : korvane::cli::ExitConversionFailed;
}
