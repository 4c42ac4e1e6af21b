/*
 * Runs test programs as child processes whose standard input and output are pipes held by the
 * test. ReadLine collects output in pending_ and hands back one line at a time. The destructor
 * resumes a suspended child, closes its input, then waits for it, so a helper that stops at the
 * end of its input can exit.
 */
#include "support/windows_process.h"

#include "conversion/windows_text.h"

namespace korvane::test {
namespace {

// A pipe whose ends the child process inherits.
bool CreateInheritedPipe(ScopedHandle* readEnd, ScopedHandle* writeEnd) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  if (!::CreatePipe(&reading, &writing, &inherited, 0)) return false;
  *readEnd = ScopedHandle(reading);
  *writeEnd = ScopedHandle(writing);
  return true;
}

}  // namespace

std::wstring BuiltProgram(const std::wstring& relative) {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self, length);
  // Cutting at the last separator keeps the test program's folder, so "C:\b\tests\t.exe" with
  // L"x.exe" gives "C:\b\tests\x.exe".
  return folder.substr(0, folder.find_last_of(L"\\/")) + L"\\" + relative;
}

std::wstring ConverterProgram() { return BuiltProgram(L"..\\src\\cli\\korvane-converter-cli.exe"); }

std::wstring HelperProgram() { return BuiltProgram(L"windows_test_helper.exe"); }

std::wstring Argument(const std::string& utf8) { return L"\"" + Widen(utf8) + L"\""; }

ChildProcess::ChildProcess(const std::wstring& program, const std::wstring& arguments,
                           bool suspended) {
  ScopedHandle childInput;
  ScopedHandle childOutput;
  // If either pipe fails, no process starts: started() is false and Wait returns 1000.
  if (!CreateInheritedPipe(&childInput, &input_) || !CreateInheritedPipe(&output_, &childOutput)) {
    return;
  }
  // The ends kept here are not passed on: the child must see the end of
  // its input when this side closes it.
  ::SetHandleInformation(input_.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(output_.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput.get();
  startup.hStdOutput = childOutput.get();
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  // The program is repeated, quoted, as the first word, because the child reads its arguments from
  // the command line alone.
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                       suspended ? CREATE_SUSPENDED : 0, nullptr, nullptr, &startup, &process)) {
    process_ = ScopedHandle(process.hProcess);
    thread_ = ScopedHandle(process.hThread);
    // The thread handle is kept only for a suspended child, so Resume has something to let go.
    if (!suspended) thread_.reset();
  }
}

ChildProcess::~ChildProcess() {
  Resume();
  EndInput();
  Wait();
}

std::string ChildProcess::ReadLine() {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      // Drops the carriage return of a CRLF line end.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    char buffer[256];
    DWORD got = 0;
    // A failed or zero-byte read means the output has ended; a partial line left in pending_ is
    // not returned.
    if (!output_.valid() || !::ReadFile(output_.get(), buffer, sizeof buffer, &got, nullptr) ||
        got == 0) {
      return "<end>";
    }
    pending_.append(buffer, got);
  }
}

void ChildProcess::Resume() {
  if (thread_.valid()) ::ResumeThread(thread_.get());
  // Resetting makes a second Resume, such as the destructor's, do nothing.
  thread_.reset();
}

void ChildProcess::EndInput() { input_.reset(); }

DWORD ChildProcess::Wait() {
  if (!process_.valid()) return 1000;
  ::WaitForSingleObject(process_.get(), INFINITE);
  // 1001 stays if the exit code cannot be read.
  DWORD exitCode = 1001;
  ::GetExitCodeProcess(process_.get(), &exitCode);
  return exitCode;
}

}  // namespace korvane::test
