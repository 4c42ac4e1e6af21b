#include <clocale>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/interruption.h"
#include "conversion/program_start.h"
#include "translation/translation.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "conversion/windows_text.h"
#else
#include <unistd.h>

#include <csignal>
#endif

namespace {

// The program's and the system's texts in the user's language; numbers stay
// in the one form the progress line is documented with.
void SpeakUsersLanguage() {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  korvane::UseUsersLanguage();
}

}  // namespace
#ifdef _WIN32

namespace {

// The console's output code page before the converter set its own (UTF-8,
// as the messages are): the console is shared with whoever started the
// converter, so it gets its code page back however the converter ends.
UINT OriginalCodePage = 0;

void RestoreCodePage() {
  if (OriginalCodePage != 0) ::SetConsoleOutputCP(OriginalCodePage);
}

BOOL WINAPI RestoreCodePageOnInterruption(DWORD) {
  RestoreCodePage();
  return FALSE;  // on to the next handler and the default one, which ends the process
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  OriginalCodePage = ::GetConsoleOutputCP();
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCtrlHandler(RestoreCodePageOnInterruption, TRUE);
  SpeakUsersLanguage();
  std::vector<std::string> args(argc > 1 ? argc - 1 : 0);
  for (int i = 1; i < argc; ++i) {
    // Windows hands the arguments over as UTF-16; the converter takes
    // UTF-8. Text that is not valid UTF-16 (a lone surrogate) has no UTF-8
    // form: changing it would name another file.
    if (!korvane::NarrowExactly(argv[i], &args[i - 1])) {
      std::cerr << "korvane-converter-cli: "
                << korvane::FilledIn(korvane::Translated(
                                         "argument {1} is not valid UTF-16 text and names no file"),
                                     {std::to_string(i)})
                << '\n';
      RestoreCodePage();
      return korvane::cli::ExitUsage;
    }
  }
  struct CodePageRestorer {
    ~CodePageRestorer() { RestoreCodePage(); }
  } restorer;
  const bool errIsTerminal = ::_isatty(::_fileno(stderr)) != 0;
#else
int main(int argc, char** argv) {
  korvane::ReserveStandardDescriptors();
  SpeakUsersLanguage();
  // Output or error piped into a program that has stopped reading makes a
  // write fail with EPIPE rather than kill the converter half-way through a
  // conversion: the conversions go on, and the exit status reports them.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool errIsTerminal = ::isatty(STDERR_FILENO) == 1;
#endif
  korvane::ReportFileSizeLimitAsWriteFailure();
  korvane::cli::InstallInterruptionCleanup();
  const int status = korvane::cli::run(args, std::cout, std::cerr, errIsTerminal);
  std::cout.flush();
  return std::cout.good() ? status : korvane::cli::ExitConversionFailed;
}
