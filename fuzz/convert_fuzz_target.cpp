// Feeds arbitrary bytes, as a source file, through ConvertDataFile and checks
// what must hold for any input: the outcome follows from the length and the
// count alone, a converted file is exactly the header and the records, and a
// refused file leaves nothing behind. Each input is converted twice: into a
// new file, and over an existing one with an observer that may stop the
// conversion, after which the old file must be exactly as it was.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"

namespace {

// The folder the inputs are converted in, made once under $TMPDIR and
// removed with what the last input left in it when the process exits.
class WorkFolder {
 public:
  WorkFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvane-fuzz-XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) std::abort();
    path_ = pattern;
  }
  ~WorkFolder() {
    ::unlink((path_ + "/in.mdt").c_str());
    ::unlink((path_ + "/out.mdt").c_str());
    ::rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int EntriesIn(const std::string& folder) {
  int entries = 0;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++entries;
    }
    ::closedir(dir);
  }
  return entries;
}

// The outcome the length and the count call for, worked out independently.
korvane::ConvertResult ExpectedOutcome(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return korvane::ReadFailed;
  const std::int64_t count = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
      static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24);
  if (count < 0 || count * 3092 != static_cast<std::int64_t>(size) - 4) return korvane::WrongFile;
  return korvane::ConvertOk;
}

std::string ExpectedHeader(const std::uint8_t* count) {
  std::string header(512, '\0');
  header.replace(0, 16, "KORVANE_FILE0100");
  header.replace(32, 4, "None");
  header.replace(128, 4, "None");
  header.replace(508, 4, reinterpret_cast<const char*>(count), 4);
  return header;
}

// Watches a conversion and asks it to stop at call `stopAt` (counted from 0;
// one beyond the last call lets it finish); notes what it was told.
struct StoppingObserver {
  int stopAt;
  int calls = 0;
  bool stopped = false;
  bool calledAfterStop = false;
  bool figuresRise = true;
  std::int64_t lastDone = -1;

  bool operator()(std::int64_t done, std::int64_t total, korvane::ConversionPhase) {
    if (stopped) calledAfterStop = true;
    if (done < lastDone || done > total) figuresRise = false;
    lastDone = done;
    stopped = calls++ == stopAt;
    return !stopped;
  }
};

// Converts `source` over an old `destination`, stopped at the first call,
// while it saves, at the last chance before it is put in place (a small
// source is told only its start and those two) or not at all, as the
// input's size picks: the outcome is the expected one unless the
// observer stopped it, and the destination is the new file or the old one.
void ConvertOverAnExistingFile(const std::string& folder, const std::string& source,
                               const std::string& destination, const std::uint8_t* data,
                               std::size_t size, korvane::ConvertResult expected) {
  const std::string old = "the old destination";
  std::ofstream(destination, std::ios::binary | std::ios::trunc) << old;
  StoppingObserver observer{static_cast<int>(size % 4)};

  const korvane::ConvertResult result =
      korvane::ConvertDataFile(source, destination, std::ref(observer));

  if (observer.calledAfterStop) Fail("the observer was called after it stopped the conversion");
  if (!observer.figuresRise) Fail("the observer's figures fell or passed the total");
  if (result != (observer.stopped ? korvane::ConvertCancelled : expected)) {
    Fail("outcome over an existing file is not the expected one");
  }
  if (result == korvane::ConvertOk) {
    const std::string records(reinterpret_cast<const char*>(data) + 4, size - 4);
    if (ReadAll(destination) != ExpectedHeader(data) + records) Fail("replaced file is wrong");
  } else if (ReadAll(destination) != old) {
    Fail("a refused or stopped conversion changed the existing file");
  }
  if (EntriesIn(folder) != 2) Fail("stray file beside an existing destination");
  ::unlink(destination.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (korvane::BuildHeaderTemplate(), true);
  (void)ready;
  static const WorkFolder folder;
  const std::string source = folder.path() + "/in.mdt";
  const std::string destination = folder.path() + "/out.mdt";
  {
    std::ofstream file(source, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file.flush()) Fail("cannot write the source");
  }

  const korvane::ConvertResult result = korvane::ConvertDataFile(source, destination);

  if (result != ExpectedOutcome(data, size)) Fail("outcome does not follow from length and count");
  if (result == korvane::ConvertOk) {
    const std::string records(reinterpret_cast<const char*>(data) + 4, size - 4);
    if (ReadAll(destination) != ExpectedHeader(data) + records)
      Fail("output is not header + records");
    if (EntriesIn(folder.path()) != 2) Fail("stray file beside the output");
    ::unlink(destination.c_str());
  } else if (EntriesIn(folder.path()) != 1) {
    Fail("a refused source left a file behind");
  }
  ConvertOverAnExistingFile(folder.path(), source, destination, data, size, result);
  if (ReadAll(source) != std::string(reinterpret_cast<const char*>(data), size)) {
    Fail("the source changed");
  }
  return 0;
}
