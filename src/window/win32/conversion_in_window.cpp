#include "conversion_in_window.h"

#include "accessibility.h"
#include "text.h"

namespace korvane::window::win32 {

namespace {

// The timer after which a conversion counts as long.
constexpr UINT_PTR ProgressDelayTimer = 1;

}  // namespace

WaitCursor::WaitCursor() : previous_(::SetCursor(::LoadCursorW(nullptr, IDC_WAIT))) {}

WaitCursor::~WaitCursor() { ::SetCursor(previous_); }

ConversionInWindow::ConversionInWindow(HWND window, HFONT font, UINT dpi,
                                       const std::wstring& fileName,
                                       std::unique_ptr<ConversionProgressWindow>& progressWindow,
                                       HWND& focus)
    : window_(window),
      font_(font),
      dpi_(dpi),
      fileName_(fileName),
      progressWindow_(progressWindow),
      focus_(focus) {}

void ConversionInWindow::BeginWaiting(ConversionFlow& flow) {
  flow_ = &flow;
  waitCursor_.emplace();
  HWND focus = ::GetFocus();
  if (focus != nullptr && ::IsChild(window_, focus)) focus_ = focus;
  ::EnableWindow(window_, FALSE);
  ::SetTimer(window_, ProgressDelayTimer, ProgressShownAfterMilliseconds, nullptr);
}

void ConversionInWindow::TurnEventLoopUntilFinished() {
  // The worker's last message wakes the loop once it has finished.
  MSG message = {};
  while (!flow_->Finished()) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // The program is asked to end: the flow stops the conversion, and the
      // quit is passed on once the window has stopped waiting.
      quit_ = got == 0;
      quitCode_ = static_cast<int>(message.wParam);
      return;
    }
    if (progressWindow_ != nullptr && ::IsDialogMessageW(progressWindow_->Handle, &message)) {
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void ConversionInWindow::WakeFromWorker() noexcept {
  ::PostMessageW(window_, ConversionChangedMessage, 0, 0);
}

void ConversionInWindow::ShowProgressWindow() {
  ConversionFlow* flow = flow_;
  progressWindow_ = std::make_unique<ConversionProgressWindow>(window_, font_, dpi_, fileName_,
                                                               [flow] { flow->RequestStop(); });
}

void ConversionInWindow::ShowProgress(std::int64_t done, std::int64_t total) {
  if (progressWindow_ != nullptr) progressWindow_->SetProgress(done, total);
}

void ConversionInWindow::ShowStopRequested() {
  if (progressWindow_ != nullptr) ::EnableWindow(progressWindow_->CancelButton, FALSE);
}

void ConversionInWindow::ShowSaving() {
  if (progressWindow_ != nullptr) progressWindow_->ShowSaving();
}

void ConversionInWindow::ShowStopTooLate() { ShowStopRequested(); }

void ConversionInWindow::EndWaiting() noexcept {
  ::KillTimer(window_, ProgressDelayTimer);
  // Enabled before the progress window goes, so that the window is activated.
  ::EnableWindow(window_, TRUE);
  progressWindow_.reset();
  if (::GetActiveWindow() == window_) ::SetFocus(focus_);
  if (quit_) ::PostQuitMessage(quitCode_);
  waitCursor_.reset();
  flow_ = nullptr;
}

void ConversionInWindow::ShowReport(const WindowReport& report) {
  const ConvertReport& outcome = report.report;
  // The cause stands apart, below the message: a blank line between.
  std::string text = outcome.text;
  if (!report.cause.empty()) text += "\n\n" + report.cause;
  MessageBoxTellingItsKind(window_, Widen(text), Widen(outcome.caption), outcome.flags);
}

void ConversionInWindow::Close() { ::PostMessageW(window_, WM_CLOSE, 0, 0); }

bool ConversionInWindow::HandleMessage(UINT message, WPARAM wParam, LRESULT* result) {
  if (flow_ == nullptr) return false;
  switch (message) {
    case WM_TIMER:
      if (wParam != ProgressDelayTimer) return false;
      ::KillTimer(window_, ProgressDelayTimer);
      flow_->ProgressDelayElapsed();
      return true;
    case ConversionChangedMessage:
      flow_->ShowLatestProgress();
      return true;
    case WM_CLOSE:
      // The window stays until the conversion has stopped and its outcome
      // has been shown; then the flow closes it.
      flow_->RequestClose();
      return true;
    case WM_SETCURSOR:
      ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
      *result = TRUE;
      return true;
    default:
      return false;
  }
}

}  // namespace korvane::window::win32
