// Replays a corpus through the fuzz target without the fuzzer, so that every
// build checks the cases the fuzzer found; also writes the seed corpus.
//   convert_fuzz_replay --write-seeds DIR   writes the seeds into DIR
//   convert_fuzz_replay DIR|FILE...         runs every file through the target
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::string LittleEndian(std::uint32_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
          static_cast<char>(value >> 24)};
}

std::string Records(int count) {
  std::string bytes;
  for (int i = 0; i < count * 3092; ++i) bytes += static_cast<char>(i * 7 + 1);
  return bytes;
}

// Well-formed files and the near misses around them.
std::vector<std::pair<std::string, std::string>> Seeds() {
  return {
      {"empty", ""},
      {"three-bytes", "\x01\x00\x00"},
      {"no-records", LittleEndian(0)},
      {"one-record", LittleEndian(1) + Records(1)},
      {"three-records", LittleEndian(3) + Records(3)},
      {"extra-byte", LittleEndian(1) + Records(1) + "x"},
      {"short-record", LittleEndian(2) + Records(2).substr(1)},
      {"negative-count", LittleEndian(0xFFFFFFFFu) + Records(1)},
      {"wrapping-count", LittleEndian((1u << 30) + 3) + Records(3)},
  };
}

int WriteSeeds(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : Seeds()) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
  return 0;
}

// Runs one file through the target, which aborts the program on any broken
// invariant: returning at all means the file passed.
void Replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") return WriteSeeds(argv[2]);
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.push_back(path);
    }
  }
  for (const auto& file : files) Replay(file);
  // Only reached when no file broke an invariant (the target aborts on one).
  std::printf("%zu files replayed, every invariant held\n", files.size());
  return files.empty() ? 1 : 0;
}
