// The two data-file layouts: the beta file read as input and the release file
// written as output. Both hold the same fixed-size records; they differ only in
// what stands in front of them.
//
//   beta file:    [count n : 4 bytes LE] [n records of RecordSize bytes]
//   release file: [ReleaseHeader : 512 bytes, count at 508] [the same records]
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "conversion/failure_cause.h"

namespace korvane {

// One DataRecord: opaque bytes copied from input to output unchanged.
constexpr std::size_t RecordSize = 3092;  // 0xC14

// Size of the beta file's leading record count.
constexpr std::size_t CountSize = 4;

// Size of the ReleaseHeader and offsets of its fields.
constexpr std::size_t HeaderSize = 512;  // 0x200
constexpr std::size_t SignatureOffset = 0;
constexpr std::size_t SignatureSize = 16;
constexpr std::size_t FirstNoneOffset = 32;
constexpr std::size_t SecondNoneOffset = 128;
constexpr std::size_t NoneFieldSize = 4;
constexpr std::size_t HeaderCountOffset = 508;

// The 16 signature characters; the header holds them without a terminator.
constexpr char HeaderSignature[] = "KORVANE_FILE0100";
constexpr char NoneField[] = "None";

static_assert(sizeof(HeaderSignature) - 1 == SignatureSize, "signature is 16 characters");
static_assert(sizeof(NoneField) - 1 == NoneFieldSize, "None field is 4 characters");
static_assert(HeaderCountOffset + CountSize == HeaderSize, "count is the header's last field");

// The program-wide output header. BuildHeaderTemplate fills its fixed bytes;
// each conversion stores its record count at HeaderCountOffset.
extern unsigned char ReleaseHeader[HeaderSize];

// The one buffer every record passes through during a conversion.
extern unsigned char RecordBuffer[RecordSize];

// Fills ReleaseHeader with its fixed contents: all zero, then the signature at
// offset 0 and "None" at offsets 32 and 128. The count field is left zero.
// Building again rewrites the same bytes.
void BuildHeaderTemplate();

// Little-endian 32-bit access, independent of the host's byte order.
std::int32_t LoadLittleEndian32(const unsigned char* bytes);
void StoreLittleEndian32(std::int32_t value, unsigned char* bytes);

// True when `count` records fill exactly `dataLength` bytes, the length of
// a file less what stands in front of its records. A negative count never
// does.
bool CountMatchesLength(std::int32_t count, std::int64_t dataLength);

// What a file is, told from its length and its first bytes.
enum class DataFileKind {
  Beta,            // the count in its first 4 bytes matches its length
  Release,         // starts with the signature, and the header's count matches its length
  DamagedRelease,  // starts with the signature, but its length does not match the count
  Unknown,         // neither format
};

// How many of a file's first bytes ClassifyDataFile needs: the whole header.
constexpr std::size_t ClassifiedBytes = HeaderSize;

// Tells what a file of `length` bytes is from its first `headLength` bytes
// at `head`: ClassifiedBytes of them, or all of a shorter file's. A file
// with the signature is a release file, sound or damaged, whatever its first
// 4 bytes would count.
DataFileKind ClassifyDataFile(const unsigned char* head, std::size_t headLength,
                              std::int64_t length);

// A file that is one of the two formats: which, and its record count.
struct DataFileSummary {
  DataFileKind kind = DataFileKind::Unknown;  // Beta or Release
  std::int32_t count = 0;
};

// Reads the file `name` and tells which of the two formats it is, changing
// nothing of it (ReadFileHead). A file of neither gives why, as the
// source's failure: the system's error, a refusal of what it is (a folder,
// a device...), or of its contents: SourceTooShort, CountMismatch or
// DamagedRelease.
Expected<DataFileSummary> InspectDataFile(const std::string& name);

}  // namespace korvane
