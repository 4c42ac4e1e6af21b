// What the replacement does alike on every platform: the order of its steps.
#include "conversion/replacement_file.h"

#include <cerrno>

namespace korvane {

FailureCause OutOfTurn(FailedStep step) {
  return FailureCause::FromErrno(FailedFile::Destination, step, EBADF);
}

// Abort runs on every destruction, so an uncommitted replacement leaves no temporary file behind.
ReplacementFile::~ReplacementFile() { Abort(); }

StepResult ReplacementFile::Open(const std::string& destination) {
  const StepResult resolved = Resolve(destination);
  if (!resolved) return resolved;
  return Create();
}

StepResult ReplacementFile::Commit() {
  const StepResult durable = MakeDurable();
  if (!durable) return durable;
  // PutInPlace runs only after MakeDurable succeeds, so the destination's name never leads to
  // contents not yet synced.
  return PutInPlace();
}

std::optional<FileIdentity> ReplacementFile::ReplacedIdentity() const {
  if (!Resolved()) return std::nullopt;
  return replaced_;
}

StepResult ReplacementFile::Create() {
  // A Create before a successful Resolve, or a second one while a stream is open, is refused with
  // EBADF rather than creating another temporary file.
  if (!Resolved() || stream() != nullptr) {
    return StepResult::Failed(OutOfTurn(FailedStep::Create));
  }
  return CreateTemporary();
}

StepResult ReplacementFile::Reserve(std::int64_t bytes) {
  if (stream() == nullptr) return StepResult::Failed(OutOfTurn(FailedStep::Reserve));
  return ReserveRoom(bytes);
}

}  // namespace korvane
