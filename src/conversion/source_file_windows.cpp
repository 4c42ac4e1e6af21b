#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "conversion/source_file.h"
#include "conversion/stream_buffers.h"
#include "conversion/windows_files.h"
#include "conversion/windows_handle.h"
#include "conversion/windows_names.h"
#include "conversion/windows_text.h"

namespace korvane {

StepResult ReadLease::Take(std::FILE*) { return StepResult::Done(); }

bool ReadLease::Unbroken() const { return true; }

void ReadLease::Release() { descriptor_ = -1; }

bool DescribeOpenFile(std::FILE* stream, OpenFileState* state) {
  return DescribeOpenHandle(HandleOf(stream), state);
}

bool DescribeOpenHandle(HANDLE handle, OpenFileState* state) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!IsRegularFile(handle) || !::GetFileInformationByHandle(handle, &information)) return false;
  state->identity = IdentityOf(information);
  state->length = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
  // In steps of 100 nanoseconds.
  const std::uint64_t written =
      (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
      information.ftLastWriteTime.dwLowDateTime;
  state->writtenSeconds = static_cast<std::int64_t>(written / 10000000);
  state->writtenNanoseconds = static_cast<std::int64_t>(written % 10000000 * 100);
  return true;
}

std::int64_t GetFileLength(const std::string& name) {
  ScopedHandle file(OpenExisting(name, GENERIC_READ));
  LARGE_INTEGER length;
  if (!file.valid() || !IsRegularFile(file.get()) || !::GetFileSizeEx(file.get(), &length)) {
    return -1;
  }
  return length.QuadPart;
}

bool IdentifyFile(const std::string& name, FileIdentity* identity) {
  const ScopedHandle file(OpenExisting(name, 0));
  const std::optional<FileIdentity> found = IdentityOfOpenFile(file.get());
  if (!found) return false;
  *identity = *found;
  return true;
}

namespace {

// What the source is opened with: others may go on reading it, renaming it or
// deleting it, which leaves what is read intact, but no program may open it
// for writing until it is closed, so that the records read are those of one
// state of the file.
constexpr DWORD SourceSharing = FILE_SHARE_READ | FILE_SHARE_DELETE;

// Opens the source `name` for reading. A program that holds it open for
// writing refuses that with a sharing violation: it is waited for, as a
// destination another program holds is. Returns INVALID_HANDLE_VALUE with
// the last error set on failure.
HANDLE OpenSourcePatiently(const std::wstring& name) {
  Patience patience;
  for (;;) {
    const HANDLE file =
        ::CreateFileW(name.c_str(), GENERIC_READ, SourceSharing, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION || !patience.Pause()) {
      ::SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
}

StepResult OpenFailure(DWORD error) {
  if (error == ERROR_SHARING_VIOLATION) {
    return StepResult::Failed(
        FailureCause::Refused(FailedFile::Source, FailedStep::Open, Refusal::HeldForWriting));
  }
  return StepResult::Failed(
      FailureCause::FromWindowsError(FailedFile::Source, FailedStep::Open, error));
}

}  // namespace

Expected<Stream> OpenSourceStream(const std::string& name) {
  // A name that Windows takes otherwise than Explorer could read another
  // file than the one meant, a stream of it, or a device.
  const Refusal unusual = WindowsNameRefusal(name);
  if (unusual != Refusal::None) {
    return StepResult::Failed(FailureCause::Refused(FailedFile::Source, FailedStep::Open, unusual));
  }
  std::wstring wide;
  if (!WideFileName(name, &wide)) return OpenFailure(ERROR_INVALID_NAME);
  ScopedHandle file(OpenSourcePatiently(wide));
  if (!file.valid()) return OpenFailure(::GetLastError());
  if (!IsRegularFile(file.get())) {
    return StepResult::Failed(
        FailureCause::Refused(FailedFile::Source, FailedStep::Open, NotRegularFile(file.get())));
  }
  std::FILE* stream = StreamOver(file, _O_RDONLY, "rb", SourceStreamBuffer);
  if (stream == nullptr) {
    return StepResult::Failed(FailureCause::FromErrno(FailedFile::Source, FailedStep::Open, errno));
  }
  return Stream(stream);
}

StepResult ReadFileHead(const std::string& name, unsigned char* head, std::size_t capacity,
                        std::size_t* headLength, std::int64_t* length) {
  const Refusal unusual = WindowsNameRefusal(name);
  if (unusual != Refusal::None) {
    return StepResult::Failed(FailureCause::Refused(FailedFile::Source, FailedStep::Open, unusual));
  }
  // Shared for everything: the file is only looked at, and a program that
  // holds it open for writing neither waits nor is kept out.
  const ScopedHandle file(OpenExisting(name, GENERIC_READ));
  if (!file.valid()) return OpenFailure(::GetLastError());
  if (!IsRegularFile(file.get())) {
    return StepResult::Failed(
        FailureCause::Refused(FailedFile::Source, FailedStep::Open, NotRegularFile(file.get())));
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size)) {
    return StepResult::Failed(
        FailureCause::FromWindowsError(FailedFile::Source, FailedStep::Measure, ::GetLastError()));
  }
  *length = size.QuadPart;
  *headLength = 0;
  while (*headLength < capacity) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), head + *headLength, static_cast<DWORD>(capacity - *headLength),
                    &got, nullptr)) {
      return StepResult::Failed(
          FailureCause::FromWindowsError(FailedFile::Source, FailedStep::Read, ::GetLastError()));
    }
    if (got == 0) break;
    *headLength += got;
  }
  return StepResult::Done();
}

}  // namespace korvane
