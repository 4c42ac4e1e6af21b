#include "conversion/convert_data_file.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "conversion/data_file_format.h"
#include "conversion/replacement_file.h"
#include "conversion/source_file.h"
#include "conversion/stream_buffers.h"

namespace korvane {

const char* const ConverterCaption = "コルヴァネβ版ファイル変換";

namespace {

// Reads the leading record count. On success stores it in *count.
bool ReadRecordCount(std::FILE* source, std::int32_t* count) {
  unsigned char bytes[CountSize];
  if (std::fread(bytes, CountSize, 1, source) != 1) return false;
  *count = LoadLittleEndian32(bytes);
  return true;
}

// Tells a conversion's observer how far it got, no more often than the
// progress steps allow. Without an observer it costs a test per record.
class ProgressMeter {
 public:
  ProgressMeter(const ProgressObserver& observer, std::int64_t total)
      : observer_(observer), total_(total) {}

  // The first call, before anything is written. Returns false to stop.
  bool Start() { return Tell(); }

  // Counts `bytes` more written and tells the observer when a step is due;
  // the end is left to Finish. Returns false to stop.
  bool Advance(std::int64_t bytes) {
    done_ += bytes;
    if (!observer_ || done_ >= total_) return true;
    if (done_ - told_ >= ProgressStepBytes) return Tell();
    // Reading the clock for every record would cost more than the copy.
    if (++sinceClock_ < RecordsPerClockCheck) return true;
    sinceClock_ = 0;
    if (Clock::now() - toldAt_ < std::chrono::milliseconds(ProgressStepMilliseconds)) return true;
    return Tell();
  }

  // A call with everything written, in `phase`. Returns false to stop.
  bool Finish(ConversionPhase phase) {
    done_ = total_;
    return Tell(phase);
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr int RecordsPerClockCheck = 32;  // about 100 KB

  // The interval is taken from call to call, so that an observer that takes
  // its time is not told less often for it.
  bool Tell(ConversionPhase phase = ConversionPhase::Copying) {
    if (!observer_) return true;
    told_ = done_;
    toldAt_ = Clock::now();
    return observer_(done_, total_, phase);
  }

  const ProgressObserver& observer_;
  const std::int64_t total_;
  std::int64_t done_ = 0;
  std::int64_t told_ = 0;
  Clock::time_point toldAt_;
  int sinceClock_ = 0;
};

ConvertOutcome Failed(ConvertResult result, const FailureCause& cause) { return {result, cause}; }

const ConvertOutcome Converted = {ConvertOk, FailureCause()};
const ConvertOutcome Cancelled = {ConvertCancelled, FailureCause()};

FailureCause SourceFailure(FailedStep step, Refusal reason) {
  return FailureCause::Refused(FailedFile::Source, step, reason);
}

// Why a read from the source stream delivered less than asked: an error of
// the system, or the end of a file that was long enough when it was
// measured and so has changed since.
FailureCause SourceReadFailure(std::FILE* source) {
  if (std::ferror(source))
    return FailureCause::FromErrno(FailedFile::Source, FailedStep::Read, errno);
  return SourceFailure(FailedStep::Read, Refusal::SourceChanged);
}

ConvertOutcome DestinationWriteFailure() {
  return Failed(WriteFailed,
                FailureCause::FromErrno(FailedFile::Destination, FailedStep::Write, errno));
}

// The records read between two looks at the source's lease: about one
// fill of the stream's buffer, so that a look costs one system call per
// block read.
constexpr std::int32_t RecordsPerLeaseCheck =
    static_cast<std::int32_t>(StreamBufferSize / RecordSize);

// The end of a conversion whose source a program asked to write while it
// was read: the lease is let go at once, so that the program waits no
// longer.
ConvertOutcome WriterCameIn(ReadLease& lease) {
  lease.Release();
  return Failed(DataReadFailed, SourceFailure(FailedStep::Read, Refusal::HeldForWriting));
}

// Streams `count` records from `source`, held against writers by `lease`,
// to `destination` through RecordBuffer.
ConvertOutcome CopyRecords(std::FILE* source, ReadLease& lease, std::FILE* destination,
                           std::int32_t count, ProgressMeter& progress) {
  for (std::int32_t index = 0; index < count; ++index) {
    if (std::fread(RecordBuffer, RecordSize, 1, source) != 1) {
      return Failed(DataReadFailed, SourceReadFailure(source));
    }
    if ((index + 1) % RecordsPerLeaseCheck == 0 && !lease.Unbroken()) return WriterCameIn(lease);
    if (std::fwrite(RecordBuffer, RecordSize, 1, destination) != 1) {
      return DestinationWriteFailure();
    }
    if (!progress.Advance(RecordSize)) return Cancelled;
  }
  return Converted;
}

// Why a source of `length` bytes whose count, `count`, does not match its
// length is refused: a file already in the release format, or a damaged one,
// is told apart from any other, so that the user learns it needs no
// conversion. Reads the rest of the header from `source`, which stands
// just after the count.
Refusal WhyNotBeta(std::FILE* source, std::int32_t count, std::int64_t length) {
  unsigned char head[ClassifiedBytes];
  StoreLittleEndian32(count, head);
  const std::size_t headLength =
      CountSize + std::fread(head + CountSize, 1, sizeof head - CountSize, source);
  switch (ClassifyDataFile(head, headLength, length)) {
    case DataFileKind::Release:
      return Refusal::AlreadyRelease;
    case DataFileKind::DamagedRelease:
      return Refusal::DamagedRelease;
    case DataFileKind::Beta:
    case DataFileKind::Unknown:
      break;
  }
  return Refusal::CountMismatch;
}

// Checks the source, open as `source` and described by `opened`, and reads
// its record count into *count; ConvertOk when the count matches the
// source's length.
ConvertOutcome CheckSource(std::FILE* source, const OpenFileState& opened, std::int64_t* dataLength,
                           std::int32_t* count) {
  *dataLength = opened.length - static_cast<std::int64_t>(CountSize);
  if (*dataLength < 0) {
    return Failed(ReadFailed, SourceFailure(FailedStep::Measure, Refusal::SourceTooShort));
  }
  if (!ReadRecordCount(source, count)) return Failed(ReadFailed, SourceReadFailure(source));
  if (!CountMatchesLength(*count, *dataLength)) {
    return Failed(WrongFile,
                  SourceFailure(FailedStep::Check, WhyNotBeta(source, *count, opened.length)));
  }
  return Converted;
}

// True when the destination, as the writer found it, is the very source
// that was opened: writing over it would destroy what is still to be read.
bool WritesOverSource(const ReplacementFile& destination, const OpenFileState& source) {
  const std::optional<FileIdentity> replaced = destination.ReplacedIdentity();
  return replaced && *replaced == source.identity;
}

// True when the destination, as the writer found it, is an existing file
// that `mayReplace` says no to.
bool ReplacesKeptFile(const ReplacementFile& destination, const ReplacementCheck& mayReplace) {
  const std::optional<FileIdentity> replaced = destination.ReplacedIdentity();
  return mayReplace && replaced && !mayReplace(*replaced);
}

// Completes the fully written `destination` with `complete`. Where that
// puts the file in place, `progress` is told that the file is being saved
// before it is synced and, once it is durable, that it takes the
// destination's name next: the last moment at which a stop is honoured.
ConvertOutcome CompleteWritten(ReplacementFile& destination, const CompleteReplacement& complete,
                               ProgressMeter& progress) {
  const bool placed = complete.place != nullptr;
  if (!progress.Finish(placed ? ConversionPhase::Saving : ConversionPhase::Copying)) {
    return Cancelled;
  }
  const StepResult finished = complete.finish(destination);
  if (!finished) return FailedCommit(finished.cause());
  if (!placed) return Converted;
  if (!progress.Finish(ConversionPhase::Placing)) return Cancelled;
  const StepResult put = complete.place(destination);
  if (!put) return FailedCommit(put.cause());
  return Converted;
}

// Writes the header and the records of `stream`, which stood as `opened`
// when it was opened and is held against writers by `lease`, into the open
// `destination` and completes it with `complete`. The lease goes once the
// last record is read and checked, before the new file is completed; a
// source that `destination` replaces is closed then too, as Windows renames
// nothing over a file that is open without POSIX semantics.
ConvertOutcome WriteReleaseFile(Stream& stream, const OpenFileState& opened, ReadLease& lease,
                                ReplacementFile& destination, std::int64_t dataLength,
                                std::int32_t count, const ProgressObserver& observer,
                                const CompleteReplacement& complete, bool replacesSource) {
  std::FILE* source = stream.get();
  const std::int64_t outputLength = static_cast<std::int64_t>(HeaderSize) + dataLength;
  const StepResult reserved = destination.Reserve(outputLength);
  if (!reserved) return Failed(WriteFailed, reserved.cause());
  // A stop returns before the destination is completed: it is abandoned, as
  // after any failure.
  ProgressMeter progress(observer, outputLength);
  if (!progress.Start()) return Cancelled;
  if (std::fwrite(ReleaseHeader, HeaderSize, 1, destination.stream()) != 1) {
    return DestinationWriteFailure();
  }
  if (!progress.Advance(HeaderSize)) return Cancelled;
  const ConvertOutcome copied = CopyRecords(source, lease, destination.stream(), count, progress);
  if (copied.result != ConvertOk) return copied;
  // Everything read before an unbroken lease is the file as it stood.
  if (!lease.Unbroken()) return WriterCameIn(lease);
  lease.Release();
  // Without a lease: a source written while it was read, even to the same
  // length, may have given old records and new ones mixed.
  OpenFileState read;
  if (!DescribeOpenFile(source, &read) || read != opened) {
    return Failed(DataReadFailed, SourceFailure(FailedStep::Read, Refusal::SourceChanged));
  }
  if (replacesSource) stream.reset();
  return CompleteWritten(destination, complete, progress);
}

// Where a conversion writes: into another file, which must not be the
// source, or into the source itself, which must still be the file that was
// opened when its name is followed again.
enum class Target { AnotherFile, SourceItself };

struct Destination {
  const std::string& name;
  Target target;
  const ReplacementCheck& mayReplace;
};

// Why `destination`, as the writer found it, may not be written for the
// source described by `opened`; ConvertOk when it may.
ConvertOutcome RefusedDestination(const ReplacementFile& destination, const Destination& wanted,
                                  const OpenFileState& opened) {
  if (wanted.target == Target::SourceItself) {
    // Another file under the name now (or none): the file read is not the
    // one that would be replaced.
    const std::optional<FileIdentity> replaced = destination.ReplacedIdentity();
    if (replaced && *replaced == opened.identity) return Converted;
    return Failed(ReadFailed, SourceFailure(FailedStep::Resolve, Refusal::SourceChanged));
  }
  if (WritesOverSource(destination, opened)) {
    return Failed(SameFileName,
                  FailureCause::Refused(FailedFile::Both, FailedStep::Compare, Refusal::SameFile));
  }
  if (ReplacesKeptFile(destination, wanted.mayReplace)) {
    return Failed(WriteFailed, FailureCause::Refused(FailedFile::Destination, FailedStep::Resolve,
                                                     Refusal::WrittenByThisBatch));
  }
  return Converted;
}

// Finds the destination and checks the source. Into another file, one name
// for both is told first, then what is wrong with the source, and only then
// a destination that cannot be found; in place, a file already converted is
// left alone before anything is asked of its name. Returns ConvertOk with
// the destination resolved, or the refusal with the destination abandoned.
ConvertOutcome ResolveAndCheck(std::FILE* source, const OpenFileState& opened,
                               const Destination& wanted, ReplacementFile& destination,
                               std::int64_t* dataLength, std::int32_t* count) {
  const bool inPlace = wanted.target == Target::SourceItself;
  ConvertOutcome checked = Converted;
  if (inPlace) checked = CheckSource(source, opened, dataLength, count);
  if (checked.result != ConvertOk) return checked;
  // The destination is compared as the writer finds it, however the names
  // are spelt and however long they are; nothing is created before.
  const StepResult resolved = destination.Resolve(wanted.name);
  if (resolved) checked = RefusedDestination(destination, wanted, opened);
  if (checked.result == ConvertOk && !inPlace) {
    checked = CheckSource(source, opened, dataLength, count);
  }
  if (checked.result == ConvertOk && !resolved) checked = Failed(WriteFailed, resolved.cause());
  if (checked.result != ConvertOk) destination.Abort();
  return checked;
}

// Opens `sourceName` and converts it into `wanted`, written through
// `destination` and completed by `complete`.
ConvertOutcome ConvertOpenedSource(const std::string& sourceName, const Destination& wanted,
                                   const ProgressObserver& observer, ReplacementFile* destination,
                                   const CompleteReplacement& complete) {
  // Everything is taken from the open file that is then read, so that the
  // file checked is the file copied even if the name is swapped meanwhile.
  Expected<Stream> source = OpenSourceStream(sourceName);
  if (!source) return Failed(ReadFailed, source.cause());
  // Held before the length and the count are read, and let go before the
  // source is closed.
  ReadLease lease;
  const StepResult leased = lease.Take(source->get());
  if (!leased) return Failed(ReadFailed, leased.cause());
  OpenFileState opened;
  if (!DescribeOpenFile(source->get(), &opened)) {
    return Failed(ReadFailed,
                  FailureCause::FromErrno(FailedFile::Source, FailedStep::Measure, errno));
  }
  // Each return abandons the destination (its folder let go, its temporary
  // file removed) before the source is closed, unless it is complete.
  std::int64_t dataLength = 0;
  std::int32_t count = 0;
  const ConvertOutcome checked =
      ResolveAndCheck(source->get(), opened, wanted, *destination, &dataLength, &count);
  if (checked.result != ConvertOk) return checked;
  StoreLittleEndian32(count, ReleaseHeader + HeaderCountOffset);
  const bool inPlace = wanted.target == Target::SourceItself;
  if (inPlace) destination->ReplaceOnlyAsRead(opened);
  const StepResult created = destination->Create();
  if (!created) {
    destination->Abort();
    return Failed(WriteFailed, created.cause());
  }
  const ConvertOutcome written = WriteReleaseFile(*source, opened, lease, *destination, dataLength,
                                                  count, observer, complete, inPlace);
  if (written.result != ConvertOk && written.result != ConvertedNotDurable) destination->Abort();
  return written;
}

}  // namespace

ConvertOutcome FailedCommit(const FailureCause& cause) {
  return {cause.step == FailedStep::SyncFolder ? ConvertedNotDurable : WriteFailed, cause};
}

const CompleteReplacement CommitOnItsOwn = {
    [](ReplacementFile& destination) { return destination.MakeDurable(); },
    [](ReplacementFile& destination) { return destination.PutInPlace(); }};

ConvertResult ConvertDataFile(const std::string& sourceName, const std::string& destinationName) {
  return ConvertDataFileWithCause(sourceName, destinationName, ProgressObserver()).result;
}

ConvertResult ConvertDataFile(const std::string& sourceName, const std::string& destinationName,
                              const ProgressObserver& observer) {
  return ConvertDataFileWithCause(sourceName, destinationName, observer).result;
}

ConvertOutcome ConvertDataFileWithCause(const std::string& sourceName,
                                        const std::string& destinationName,
                                        const ProgressObserver& observer) {
  ReplacementFile destination;
  return ConvertIntoReplacement(sourceName, destinationName, observer, &destination,
                                CommitOnItsOwn);
}

ConvertOutcome ConvertIntoReplacement(const std::string& sourceName,
                                      const std::string& destinationName,
                                      const ProgressObserver& observer,
                                      ReplacementFile* destination,
                                      const CompleteReplacement& complete,
                                      const ReplacementCheck& mayReplace) {
  if (sourceName == destinationName) {
    return Failed(SameFileName,
                  FailureCause::Refused(FailedFile::Both, FailedStep::Compare, Refusal::SameName));
  }
  return ConvertOpenedSource(sourceName, {destinationName, Target::AnotherFile, mayReplace},
                             observer, destination, complete);
}

ConvertOutcome ConvertInPlaceIntoReplacement(const std::string& fileName,
                                             const ProgressObserver& observer,
                                             ReplacementFile* destination,
                                             const CompleteReplacement& complete) {
  return ConvertOpenedSource(fileName, {fileName, Target::SourceItself, ReplacementCheck()},
                             observer, destination, complete);
}

ConvertOutcome ConvertInPlaceWithCause(const std::string& fileName,
                                       const ProgressObserver& observer) {
  ReplacementFile destination;
  return ConvertInPlaceIntoReplacement(fileName, observer, &destination, CommitOnItsOwn);
}

bool IsAlreadyConverted(const ConvertOutcome& outcome) {
  return outcome.result == WrongFile && outcome.cause.kind == CauseKind::Refusal &&
         outcome.cause.refusal == Refusal::AlreadyRelease;
}

ConvertReport ReportText(ConvertResult result) {
  const unsigned warning = MessageBoxIconWarning | MessageBoxOk;
  switch (result) {
    case ConvertOk:
      return {"変換完了しました。", ConverterCaption, MessageBoxIconInformation | MessageBoxOk};
    case SameFileName:
      return {"変換前後のファイル名が同じため、変換できません。", ConverterCaption, warning};
    case ReadFailed:
      return {"ファイルが読み込みできません。", ConverterCaption, warning};
    case WrongFile:
      return {"ファイルが違います。", ConverterCaption, warning};
    case DataReadFailed:
      return {"データ部が読み込みできません。", ConverterCaption, warning};
    case ConvertCancelled:
      return {"変換を中止しました。", ConverterCaption, MessageBoxIconInformation | MessageBoxOk};
    case ConvertedNotDurable:
      return {"変換は完了しましたが、フォルダーの変更をディスクに保存できませんでした。",
              ConverterCaption, warning};
    case WriteFailed:
      break;
  }
  return {"書き込みに失敗しました。", ConverterCaption, warning};
}

}  // namespace korvane
