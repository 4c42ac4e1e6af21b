// Ownership of Windows objects that must be given back to the system once:
// kernel handles (files, processes, threads, pipes) here, and any other kind
// through its own traits. Windows only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <utility>

namespace korvane {

// Owns one object of the kind `Traits` describes: its type (Value), the
// value that holds nothing (Empty), whether a value holds an object
// (Holds), and how it is given back (Free).
template <typename Traits>
class OwnedObject {
 public:
  using Value = typename Traits::Value;

  OwnedObject() = default;
  explicit OwnedObject(Value value) : value_(value) {}
  ~OwnedObject() { reset(); }
  OwnedObject(const OwnedObject&) = delete;
  OwnedObject& operator=(const OwnedObject&) = delete;
  OwnedObject(OwnedObject&& other) noexcept : value_(other.release()) {}
  // Gives back the object held till now and takes `other`'s.
  OwnedObject& operator=(OwnedObject&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = other.release();
    }
    return *this;
  }

  bool valid() const { return Traits::Holds(value_); }
  Value get() const { return value_; }
  // Hands the object to the caller, who gives it back from now on.
  Value release() { return std::exchange(value_, Traits::Empty()); }
  // Gives back the object held, if any, and holds nothing.
  void reset() {
    if (valid()) Traits::Free(value_);
    value_ = Traits::Empty();
  }

 private:
  Value value_ = Traits::Empty();
};

struct KernelHandleTraits {
  using Value = HANDLE;
  static HANDLE Empty() { return nullptr; }
  // Calls tell a failure with null (CreateProcess, CreatePipe, CreateThread)
  // or with INVALID_HANDLE_VALUE (CreateFile): neither holds anything.
  static bool Holds(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Free(HANDLE handle) { ::CloseHandle(handle); }
};

// A kernel handle, closed when it goes.
using ScopedHandle = OwnedObject<KernelHandleTraits>;

}  // namespace korvane
