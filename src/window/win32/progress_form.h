// The small window over the converter window while a long conversion runs:
// "変換中...", the file's name, a progress bar and キャンセル.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

class ConversionProgressWindow {
 public:
  // Creates the window owned by `owner`, laid out for `dpi` with `font`
  // (which stays the caller's), centred over `owner`, and shows it active
  // with the focus on キャンセル. `stop` runs when キャンセル, Escape or the
  // close box asks to stop; the window stays until it is destroyed. Throws std::runtime_error when
  // Windows cannot create it.
  ConversionProgressWindow(HWND owner, HFONT font, UINT dpi, const std::wstring& fileName,
                           std::function<void()> stop);
  ~ConversionProgressWindow();
  ConversionProgressWindow(const ConversionProgressWindow&) = delete;
  ConversionProgressWindow& operator=(const ConversionProgressWindow&) = delete;

  HWND Handle = nullptr;
  HWND Message = nullptr;
  HWND FileName = nullptr;
  HWND Bar = nullptr;  // a native progress bar from 0 to ProgressBarSteps
  HWND CancelButton = nullptr;

  // Shows `done` of `total` bytes on the bar.
  void SetProgress(std::int64_t done, std::int64_t total);
  // The new file is being made durable: the message says so and the bar
  // is busy (a marquee), as no figure tells how long that takes.
  void ShowSaving();
  // Asks to stop: what キャンセル, Escape and the close box do.
  void RequestStop();

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  std::function<void()> stop_;
};
