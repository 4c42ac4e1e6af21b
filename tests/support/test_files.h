// Fixtures for the tests: a temporary folder, beta and release file contents
// built independently of the code under test, and folder snapshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace korvane::test {

using Bytes = std::string;

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The full name of `name` inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A fresh temporary folder that is the current folder while the object
// lives, so that names are relative to it as a user types them; the folder
// current before is current again before this one is removed (Windows
// removes no current folder).
class CurrentTempFolder : public TempFolder {
 public:
  CurrentTempFolder();
  ~CurrentTempFolder();

 private:
  std::filesystem::path previous_;
};

// `records` records whose bytes differ from record to record and within one.
Bytes PatternedRecords(int records);

// A beta file: the little-endian `count` followed by `records` patterned records.
Bytes BetaFile(std::int32_t count, int records);

// The release header expected for `count` records.
Bytes ExpectedReleaseHeader(std::int32_t count);

// The release file expected for `records` patterned records.
Bytes ExpectedReleaseFile(int records);

void WriteFile(const std::string& path, const Bytes& contents);
// The first `limit` bytes of the file (all of it by default), or "<missing>".
Bytes ReadFile(const std::string& path, std::size_t limit = SIZE_MAX);
// True when anything (also a dangling link) stands at `path`.
bool Exists(const std::string& path);

// `name` behind 2100 "./" steps: over 4096 bytes, longer than any path the
// system takes in one piece, yet the same file.
std::string LongPathTo(const std::string& name);

// Every entry below `folder` with its type, permissions and contents (or link
// target). Two equal snapshots mean nothing was created, removed or changed.
std::map<std::string, std::string> Snapshot(const std::string& folder);

// The times of last write of every regular file below a folder and, on
// POSIX systems, of last access too: what reading a file must not change.
struct LastTimes {
  // Sets each file's times days back, so that a read would move the time
  // of last access on even under relatime, which updates a day-old one.
  static void MakeOld(const std::string& folder);
  // Each file's times, by its name below `folder`.
  static std::map<std::string, std::string> Of(const std::string& folder);
};

}  // namespace korvane::test
