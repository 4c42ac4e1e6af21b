// Runs the converter and the test helper program as processes of their own,
// beside the tests, with a pipe to their standard input and output.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

#include "conversion/windows_handle.h"

namespace korvane::test {

// The full Windows name of the built program `relative` (such as
// L"..\\src\\cli\\korvane-converter-cli.exe"), from the folder of the
// running test program.
std::wstring BuiltProgram(const std::wstring& relative);

// The command-line converter and the helper of the tests.
std::wstring ConverterProgram();
std::wstring HelperProgram();

// A UTF-8 test path as a Windows argument, quoted.
std::wstring Argument(const std::string& utf8);

class ChildProcess {
 public:
  // Starts `program` with `arguments` (already quoted where needed); a
  // `suspended` one runs only once Resume is called, so that several can be
  // let go at one moment.
  ChildProcess(const std::wstring& program, const std::wstring& arguments, bool suspended = false);
  // Ends its input and waits for it to end.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_.valid(); }
  // The next line it prints (without the line end), or "<end>" once its
  // output has ended.
  std::string ReadLine();
  void Resume();
  // Closes its standard input, which a helper takes as the sign to stop.
  void EndInput();
  // Waits for it to end; returns its exit code.
  DWORD Wait();

 private:
  ScopedHandle process_;
  ScopedHandle thread_;  // its main thread, while suspended
  ScopedHandle input_;   // the write end of its standard input
  ScopedHandle output_;  // the read end of its standard output
  std::string pending_;
};

}  // namespace korvane::test
