#include "conversion/convert_data_file.h"

#include <cstdint>
#include <cstdio>

#include "conversion/data_file_format.h"
#include "conversion/platform_file.h"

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

// True when `count` records fill exactly `dataLength` bytes. 64-bit
// arithmetic: a count near 2^30 must not wrap round to a small length.
bool CountMatchesLength(std::int32_t count, std::int64_t dataLength) {
  return count >= 0 &&
         static_cast<std::int64_t>(count) * static_cast<std::int64_t>(RecordSize) == dataLength;
}

// Streams `count` records from `source` to `destination` through RecordBuffer.
ConvertResult CopyRecords(std::FILE* source, std::FILE* destination, std::int32_t count) {
  for (std::int32_t index = 0; index < count; ++index) {
    if (std::fread(RecordBuffer, RecordSize, 1, source) != 1) return DataReadFailed;
    if (std::fwrite(RecordBuffer, RecordSize, 1, destination) != 1) return WriteFailed;
  }
  return ConvertOk;
}

}  // namespace

ConvertResult ConvertDataFile(const std::string& sourceName, const std::string& destinationName) {
  if (sourceName == destinationName || NameTheSameFile(sourceName, destinationName)) {
    return SameFileName;
  }
  // The length is taken from the open file that is then read, so that the
  // file checked is the file copied even if the name is swapped meanwhile.
  Stream source = OpenSourceStream(sourceName);
  if (!source) return ReadFailed;
  const std::int64_t dataLength = StreamLength(source.get()) - static_cast<std::int64_t>(CountSize);
  if (dataLength < 0) return ReadFailed;
  std::int32_t count = 0;
  if (!ReadRecordCount(source.get(), &count)) return ReadFailed;
  if (!CountMatchesLength(count, dataLength)) return WrongFile;
  StoreLittleEndian32(count, ReleaseHeader + HeaderCountOffset);

  // Declared after the source, so that on every return the destination is
  // closed (and, unless committed, removed) before the source is closed.
  ReplacementFile destination;
  if (!destination.Open(destinationName)) return WriteFailed;
  if (!destination.Reserve(static_cast<std::int64_t>(HeaderSize) + dataLength)) return WriteFailed;
  if (std::fwrite(ReleaseHeader, HeaderSize, 1, destination.stream()) != 1) return WriteFailed;
  const ConvertResult copied = CopyRecords(source.get(), destination.stream(), count);
  if (copied != ConvertOk) return copied;
  if (!destination.Commit()) return WriteFailed;
  return ConvertOk;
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
    case WriteFailed:
      break;
  }
  return {"書き込みに失敗しました。", ConverterCaption, warning};
}

}  // namespace korvane
