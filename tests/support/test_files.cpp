/*
 * Builds test input files, inspects folders and runs tests inside throwaway temporary folders.
 * TempFolder creates a uniquely named owner-only folder under the system temporary directory and
 * deletes it on destruction, first restoring owner permissions so removal can succeed.
 * CurrentTempFolder makes that folder the current one while it lives and then returns to the
 * previous one. PatternedRecords feeds both BetaFile and ExpectedReleaseFile, so an input and its
 * expected conversion share the same record bytes. Snapshot and LastTimes turn folder contents and
 * file times into string maps that tests can compare before and after a run.
 */
#include "support/test_files.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace korvane::test {

// Size of one record, so PatternedRecords(2) is 6184 bytes long.
constexpr int RecordBytes = 3092;

// Names are UTF-8 on every platform; the wide API takes them on Windows.
static fs::path PathOf(const std::string& name) { return fs::u8path(name); }

TempFolder::TempFolder() {
  // Seeded once from the clock and shared by every TempFolder in the process.
  static std::mt19937_64 random(static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // create_directory returns false when the name already exists, so a collision just tries
    // another name; after 100 failed attempts the constructor throws.
    const fs::path candidate = base / ("korvane-test-" + std::to_string(random() % 1000000000));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      // Owner-only permissions replace whatever the umask produced.
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
      path_ = candidate.generic_u8string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Tests may leave folders without write or search permission behind.
  const fs::path root = PathOf(path_);
  // The root is opened up first so the iterator can enter it.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Symlinked directories are skipped because permissions follows links and would change modes
    // outside the folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root, ignored);
}

// previous_ is taken before switching, and the destructor ignores errors when switching back so it
// never throws.
CurrentTempFolder::CurrentTempFolder() : previous_(fs::current_path()) {
  fs::current_path(PathOf(path()));
}

CurrentTempFolder::~CurrentTempFolder() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

Bytes PatternedRecords(int records) {
  Bytes bytes(static_cast<std::size_t>(records) * RecordBytes, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t record = i / RecordBytes;
    // Each byte depends on its record and position: byte 0 is 1, byte 1 is 8, and byte 3092 (the
    // start of record 1) is (31 + 21644 + 1) & 0xFF = 172.
    bytes[i] = static_cast<char>((record * 31 + i * 7 + 1) & 0xFF);
  }
  return bytes;
}

static Bytes LittleEndian(std::uint32_t value) {
  // Least significant byte first: 0x01020304 gives the bytes 04 03 02 01.
  return Bytes{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
               static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
}

Bytes BetaFile(std::int32_t count, int records) {
  // The count is separate from records, so a file whose count disagrees with its data can be
  // built.
  return LittleEndian(static_cast<std::uint32_t>(count)) + PatternedRecords(records);
}

Bytes ExpectedReleaseHeader(std::int32_t count) {
  // A 512-byte header, zero except for the written fields, with the count in its last four bytes
  // at offset 508.
  Bytes header(512, '\0');
  header.replace(0, 16, "KORVANE_FILE0100");
  header.replace(32, 4, "None");
  header.replace(128, 4, "None");
  header.replace(508, 4, LittleEndian(static_cast<std::uint32_t>(count)));
  return header;
}

Bytes ExpectedReleaseFile(int records) {
  // The header count always equals the number of records that follow.
  return ExpectedReleaseHeader(records) + PatternedRecords(records);
}

void WriteFile(const std::string& path, const Bytes& contents) {
  std::ofstream file(PathOf(path), std::ios::binary | std::ios::trunc);
  file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // A failed open or write leaves failbit set, so checking flush also catches those failures.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path, std::size_t limit) {
  std::ifstream file(PathOf(path), std::ios::binary);
  // A file that cannot be opened reads as the text <missing>, which shows up in comparisons
  // instead of throwing.
  if (!file) return "<missing>";
  Bytes contents;
  char chunk[65536];
  // Reads in 64 KiB chunks until limit is reached or the file ends; the last chunk can overshoot,
  // hence the trim below.
  while (contents.size() < limit && file.read(chunk, sizeof chunk).gcount() > 0) {
    contents.append(chunk, static_cast<std::size_t>(file.gcount()));
  }
  if (contents.size() > limit) contents.resize(limit);
  return contents;
}

bool Exists(const std::string& path) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling symlink still counts as existing, while a
  // status error counts as absent.
  return fs::exists(fs::symlink_status(PathOf(path), error));
}

std::string LongPathTo(const std::string& name) {
  std::string path;
  // The prefix alone is 4200 characters, yet it names the same file because each ./ stays in
  // place.
  for (int step = 0; step < 2100; ++step) path += "./";
  return path + name;
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(PathOf(folder), error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::file_status status = it->symlink_status();
    // The type and permission bits, then a link's target or a regular file's contents, so two
    // snapshots are equal only when all of these match entry for entry.
    std::string description = std::to_string(static_cast<int>(status.type())) + " " +
                              std::to_string(static_cast<unsigned>(status.permissions())) + " ";
    if (status.type() == fs::file_type::symlink) {
      description += fs::read_symlink(it->path()).u8string();
    } else if (status.type() == fs::file_type::regular) {
      description += ReadFile(it->path().u8string());
    }
    // Keys are relative to folder with forward slashes, so snapshots of different folders can be
    // compared.
    entries[it->path().lexically_relative(PathOf(folder)).generic_u8string()] = description;
  }
  return entries;
}

namespace {

// Calls `visit` with the path of each regular file below `folder`.
template <typename Visit>
void ForEachFile(const std::string& folder, Visit visit) {
  // Unlike the loops above, this iterator throws on errors.
  for (const auto& entry : fs::recursive_directory_iterator(PathOf(folder))) {
    if (entry.is_regular_file()) visit(entry.path());
  }
}

}  // namespace

void LastTimes::MakeOld(const std::string& folder) {
  ForEachFile(folder, [](const fs::path& file) {
#ifdef _WIN32
    // Windows moves only the write time, three days back.
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(72));
#else
    const std::time_t now = std::time(nullptr);
    // times[0] is the access time, two days back, and times[1] the modification time, three days
    // back.
    const struct timespec times[2] = {{now - 2 * 86400, 0}, {now - 3 * 86400, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
#endif
  });
}

std::map<std::string, std::string> LastTimes::Of(const std::string& folder) {
  std::map<std::string, std::string> times;
  ForEachFile(folder, [&](const fs::path& file) {
    const std::string name = file.lexically_relative(PathOf(folder)).generic_u8string();
#ifdef _WIN32
    times[name] = std::to_string(fs::last_write_time(file).time_since_epoch().count());
#else
    struct stat status;
    ::stat(file.c_str(), &status);
    // The POSIX key records the write time to the nanosecond and the read time to the second.
    times[name] = "written " + std::to_string(status.st_mtim.tv_sec) + "." +
                  std::to_string(status.st_mtim.tv_nsec) + ", read " +
                  std::to_string(status.st_atim.tv_sec);
#endif
  });
  return times;
}

}  // namespace korvane::test
