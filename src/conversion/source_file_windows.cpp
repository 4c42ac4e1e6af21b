#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "conversion/source_file.h"
#include "conversion/stream_buffers.h"
#include "conversion/windows_files.h"
#include "conversion/windows_handle.h"

namespace korvane {

StepResult ReadLease::Take(std::FILE*) { return StepResult::Done(); }

bool ReadLease::Unbroken() const { return true; }

void ReadLease::Release() { descriptor_ = -1; }

bool DescribeOpenFile(std::FILE* stream, OpenFileState* state) {
  const HANDLE handle = HandleOf(stream);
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

Expected<Stream> OpenSourceStream(const std::string& name) {
  ScopedHandle file(OpenExisting(name, GENERIC_READ));
  if (!file.valid()) {
    return StepResult::Failed(
        FailureCause::FromWindowsError(FailedFile::Source, FailedStep::Open, ::GetLastError()));
  }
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

}  // namespace korvane
