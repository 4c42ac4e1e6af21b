/*
 * Holds the program-wide output header and record buffer, and the format checks that conversion
 * and inspection rely on. BuildHeaderTemplate must fill ReleaseHeader before a conversion stores
 * its count in it. The little-endian helpers read and write counts whatever the host's byte order.
 * ClassifyDataFile decides a file's format from its first bytes and its length. InspectDataFile
 * reads those bytes and turns the kind into a summary or a refusal of the source.
 */
#include "conversion/data_file_format.h"

#include <cstring>

#include "conversion/source_file.h"

namespace korvane {

unsigned char ReleaseHeader[HeaderSize];
unsigned char RecordBuffer[RecordSize];

void BuildHeaderTemplate() {
  // Zeroing first leaves every byte outside the three fields zero, the count field included.
  std::memset(ReleaseHeader, 0, HeaderSize);
  // Bounded copies: the fields are fixed-width and carry no terminator.
  std::memcpy(ReleaseHeader + SignatureOffset, HeaderSignature, SignatureSize);
  std::memcpy(ReleaseHeader + FirstNoneOffset, NoneField, NoneFieldSize);
  std::memcpy(ReleaseHeader + SecondNoneOffset, NoneField, NoneFieldSize);
}

// Example: bytes 01 00 00 00 give 1, and FF FF FF FF give -1, which CountMatchesLength then
// rejects.
std::int32_t LoadLittleEndian32(const unsigned char* bytes) {
  const std::uint32_t value =
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  // Two's-complement reinterpretation without implementation-defined casts.
  std::int32_t result;
  std::memcpy(&result, &value, sizeof result);
  return result;
}

void StoreLittleEndian32(std::int32_t value, unsigned char* bytes) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bytes[0] = static_cast<unsigned char>(bits);
  bytes[1] = static_cast<unsigned char>(bits >> 8);
  bytes[2] = static_cast<unsigned char>(bits >> 16);
  bytes[3] = static_cast<unsigned char>(bits >> 24);
}

// Example: a count of 2 matches a data length of 2 * 3092 = 6184 bytes, so a beta file of 2
// records is 6188 bytes long.
bool CountMatchesLength(std::int32_t count, std::int64_t dataLength) {
  // 64-bit arithmetic: a count near 2^30 must not wrap round to a small length.
  return count >= 0 &&
         static_cast<std::int64_t>(count) * static_cast<std::int64_t>(RecordSize) == dataLength;
}

DataFileKind ClassifyDataFile(const unsigned char* head, std::size_t headLength,
                              std::int64_t length) {
  const bool hasSignature =
      headLength >= SignatureSize &&
      std::memcmp(head + SignatureOffset, HeaderSignature, SignatureSize) == 0;
  if (hasSignature) {
    // A file too short to hold the whole header is damaged however it counts.
    if (headLength < HeaderSize) return DataFileKind::DamagedRelease;
    const std::int32_t count = LoadLittleEndian32(head + HeaderCountOffset);
    // Example: a file of 512 + 3092 bytes whose header counts 1 gives a dataLength of 3092 and is
    // Release.
    const std::int64_t dataLength = length - static_cast<std::int64_t>(HeaderSize);
    return CountMatchesLength(count, dataLength) ? DataFileKind::Release
                                                 : DataFileKind::DamagedRelease;
  }
  if (headLength >= CountSize &&
      CountMatchesLength(LoadLittleEndian32(head), length - static_cast<std::int64_t>(CountSize))) {
    return DataFileKind::Beta;
  }
  return DataFileKind::Unknown;
}

Expected<DataFileSummary> InspectDataFile(const std::string& name) {
  unsigned char head[ClassifiedBytes];
  std::size_t headLength = 0;
  std::int64_t length = 0;
  const StepResult read = ReadFileHead(name, head, sizeof head, &headLength, &length);
  if (!read) return read;
  const auto neither = [](Refusal why) {
    return StepResult::Failed(FailureCause::Refused(FailedFile::Source, FailedStep::Check, why));
  };
  switch (ClassifyDataFile(head, headLength, length)) {
    case DataFileKind::Beta:
      return DataFileSummary{DataFileKind::Beta, LoadLittleEndian32(head)};
    case DataFileKind::Release:
      return DataFileSummary{DataFileKind::Release, LoadLittleEndian32(head + HeaderCountOffset)};
    case DataFileKind::DamagedRelease:
      return neither(Refusal::DamagedRelease);
    case DataFileKind::Unknown:
      break;
  }
  // An unknown file is refused for one of two reasons: under 4 bytes it holds no count to read,
  // and otherwise its count disagrees with its length.
  return neither(length < static_cast<std::int64_t>(CountSize) ? Refusal::SourceTooShort
                                                               : Refusal::CountMismatch);
}

}  // namespace korvane
