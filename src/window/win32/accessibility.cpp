/*
 * Gives windows accessible names and descriptions through the Dynamic Annotation service, and
 * tells screen readers the kind of each message box. Each Annotate call opens COM and the service
 * through a PropertyServices instance, which releases both when it goes. MessageBoxTellingItsKind
 * puts a CBT hook and a thread-local pointer to the kind text in place before MessageBoxW. The
 * hook annotates the box as it is activated, then clears the pointer.
 */
#include "accessibility.h"

#include <initguid.h>
// after initguid.h, which makes it define the service's identifiers
#include <oleacc.h>

#include "text.h"
#include "window/window_report.h"

namespace korvane::window::win32 {
namespace {

// The annotation service, or null where it cannot be had; released with it.
class PropertyServices {
 public:
  PropertyServices() {
    // S_FALSE, where COM is already open on this thread, also counts as success, and each success
    // needs its CoUninitialize.
    initialized_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    if (FAILED(::CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IAccPropServices, reinterpret_cast<void**>(&services_)))) {
      services_ = nullptr;
    }
  }
  ~PropertyServices() {
    if (services_ != nullptr) services_->Release();
    if (initialized_) ::CoUninitialize();
  }
  PropertyServices(const PropertyServices&) = delete;
  PropertyServices& operator=(const PropertyServices&) = delete;

  void Set(HWND window, const MSAAPROPID& property, const std::wstring& text) {
    if (services_ == nullptr) return;
    // Both the window object and its client area get the text, whichever of them a reader asks.
    for (const DWORD object :
         {static_cast<DWORD>(OBJID_WINDOW), static_cast<DWORD>(OBJID_CLIENT)}) {
      // Empty text removes the property rather than setting an empty string.
      if (text.empty()) {
        services_->ClearHwndProps(window, object, CHILDID_SELF, &property, 1);
      } else {
        services_->SetHwndPropStr(window, object, CHILDID_SELF, property, text.c_str());
      }
    }
  }

 private:
  IAccPropServices* services_ = nullptr;
  bool initialized_ = false;
};

// The description the next message box of this thread gets, and the hook
// that finds it as it is activated.
thread_local const std::string* PendingKind = nullptr;

LRESULT CALLBACK DescribeMessageBox(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && PendingKind != nullptr) {
    Annotate(reinterpret_cast<HWND>(wParam), std::string(), *PendingKind);
    // Cleared, so any later activation on this thread stays unannotated.
    PendingKind = nullptr;
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void Annotate(HWND window, const std::string& name, const std::string& description) {
  PropertyServices services;
  // An empty name leaves the window's own name.
  if (!name.empty()) services.Set(window, PROPID_ACC_NAME, Widen(name));
  services.Set(window, PROPID_ACC_DESCRIPTION, Widen(description));
}

int MessageBoxTellingItsKind(HWND owner, const std::wstring& text, const std::wstring& caption,
                             unsigned flags) {
  const std::string kind = MessageBoxKindText(flags);
  HHOOK hook = ::SetWindowsHookExW(WH_CBT, DescribeMessageBox, nullptr, ::GetCurrentThreadId());
  // Points into this frame; it is reset before `kind` goes.
  PendingKind = &kind;
  const int answer = ::MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
  PendingKind = nullptr;
  // Without the hook the box still shows, only without its description.
  if (hook != nullptr) ::UnhookWindowsHookEx(hook);
  return answer;
}

}  // namespace korvane::window::win32
