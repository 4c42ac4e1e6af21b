#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef _WIN32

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
  const bool errIsTerminal = ::_isatty(::_fileno(stderr)) != 0;
#else
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool errIsTerminal = ::isatty(STDERR_FILENO) == 1;
#endif
  const int status = korvane::cli::run(args, std::cout, std::cerr, errIsTerminal);
  std::cout.flush();
  return std::cout.good() ? status : korvane::cli::ExitConversionFailed;
}
