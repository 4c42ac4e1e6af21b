// The converter window's side of the convert button's flow: the conversion
// runs on a worker thread while the window keeps repainting, and a progress
// window offers to stop a long one.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "progress_form.h"
#include "window/conversion_flow.h"

namespace korvane::window::win32 {

// The worker thread's word that the figures changed or the conversion ended.
constexpr UINT ConversionChangedMessage = WM_APP + 1;

// Shows the wait cursor for as long as it lives.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR previous_;
};

// A conversion as the converter window `window` shows it. While it runs the
// window takes no input (it is disabled, as under a modal dialog) but keeps
// repainting, and the wait cursor stays; `progressWindow` holds the progress
// window for `fileName` while it shows, laid out with `font` for `dpi`. The
// control that had the focus is kept in `focus` and has it again after.
class ConversionInWindow : public ConversionView {
 public:
  ConversionInWindow(HWND window, HFONT font, UINT dpi, const std::wstring& fileName,
                     std::unique_ptr<ConversionProgressWindow>& progressWindow, HWND& focus);

  // What the window does with `message` while the conversion runs; false
  // leaves the message to the usual handling.
  bool HandleMessage(UINT message, WPARAM wParam, LRESULT* result);

  void BeginWaiting(ConversionFlow& flow) override;
  void TurnEventLoopUntilFinished() override;
  void WakeFromWorker() noexcept override;
  void ShowProgressWindow() override;
  void ShowProgress(std::int64_t done, std::int64_t total) override;
  void ShowStopRequested() override;
  void ShowSaving() override;
  void ShowStopTooLate() override;
  void EndWaiting() noexcept override;
  void ShowReport(const WindowReport& report) override;
  void Close() override;

 private:
  HWND window_;
  HFONT font_;
  UINT dpi_;
  std::wstring fileName_;
  std::unique_ptr<ConversionProgressWindow>& progressWindow_;
  HWND& focus_;
  ConversionFlow* flow_ = nullptr;  // set while the window waits
  std::optional<WaitCursor> waitCursor_;
  bool quit_ = false;  // the program was asked to end meanwhile, with quitCode_
  int quitCode_ = 0;
};

}  // namespace korvane::window::win32
