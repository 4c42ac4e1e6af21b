// How the output takes the place of the destination: complete or not at all,
// keeping what the destination was (its permissions, a link staying a link).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"
#include "support/test_files.h"

namespace korvane {
namespace {

using test::BetaFile;
using test::ExpectedReleaseFile;
using test::ReadFile;
using test::Snapshot;
using test::TempFolder;
using test::WriteFile;

unsigned PermissionsOf(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0xFFFF;
}

class ReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildHeaderTemplate();
    WriteFile(source_, BetaFile(3, 3));
  }

  TempFolder folder_;
  const std::string source_ = folder_ / "in.mdt";
};

TEST_F(ReplacementTest, NewFileGetsTheUmaskPermissionsAndReplacedFileKeepsItsOwn) {
  const mode_t previous = ::umask(027);
  const ConvertResult created = ConvertDataFile(source_, folder_ / "new.mdt");
  ::umask(previous);
  ASSERT_EQ(ConvertOk, created);
  EXPECT_EQ(0640u, PermissionsOf(folder_ / "new.mdt"));

  const std::string existing = folder_ / "old.mdt";
  WriteFile(existing, "old contents");
  ASSERT_EQ(0, ::chmod(existing.c_str(), 0604));
  ASSERT_EQ(ConvertOk, ConvertDataFile(source_, existing));
  EXPECT_EQ(ReadFile(existing), ExpectedReleaseFile(3));
  EXPECT_EQ(0604u, PermissionsOf(existing));
}

// A destination that is a symbolic link: the file it leads to is replaced and
// the link stays, as writing through the link would; a dangling link gets its
// target created.
TEST_F(ReplacementTest, WritesThroughSymbolicLinksAndKeepsThem) {
  ASSERT_EQ(0, ::mkdir((folder_ / "data").c_str(), 0777));
  WriteFile(folder_ / "data/target.mdt", "old contents");
  ASSERT_EQ(0, ::symlink("data/target.mdt", (folder_ / "link.mdt").c_str()));
  ASSERT_EQ(0, ::symlink("link.mdt", (folder_ / "chain.mdt").c_str()));
  ASSERT_EQ(0, ::symlink("data/absent.mdt", (folder_ / "dangling.mdt").c_str()));

  for (const char* link : {"link.mdt", "chain.mdt"}) {
    SCOPED_TRACE(link);
    WriteFile(folder_ / "data/target.mdt", "old contents");
    ASSERT_EQ(ConvertOk, ConvertDataFile(source_, folder_ / link));
    EXPECT_EQ(ReadFile(folder_ / "data/target.mdt"), ExpectedReleaseFile(3));
  }
  ASSERT_EQ(ConvertOk, ConvertDataFile(source_, folder_ / "dangling.mdt"));
  EXPECT_EQ(ReadFile(folder_ / "data/absent.mdt"), ExpectedReleaseFile(3));

  // The links are untouched and nothing else appeared.
  const auto entries = Snapshot(folder_.path());
  EXPECT_EQ(7u, entries.size());
  for (const char* link : {"link.mdt", "chain.mdt", "dangling.mdt"}) {
    struct stat status;
    ASSERT_EQ(0, ::lstat((folder_ / link).c_str(), &status));
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << link;
  }
}

// Runs a conversion in a child process whose files may not grow past
// `limitBytes`, as on a full disk; returns its outcome.
ConvertResult ConvertUnderFileSizeLimit(const std::string& source, const std::string& destination,
                                        rlim_t limitBytes) {
  const pid_t child = ::fork();
  if (child == 0) {
    // An ignored SIGXFSZ makes the write that crosses the limit fail (EFBIG).
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {limitBytes, limitBytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(ConvertDataFile(source, destination) - SameFileName);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return static_cast<ConvertResult>(1000);
  return static_cast<ConvertResult>(WEXITSTATUS(status) + SameFileName);
}

TEST_F(ReplacementTest, WriteFailurePartWayLeavesTheOldDestinationIntact) {
  const std::string destination = folder_ / "out.mdt";
  WriteFile(destination, "previous release file");
  const auto before = Snapshot(folder_.path());
  const rlim_t fullSize = 512 + 3 * 3092;
  // Inside the header, and at the end of the header and of every record,
  // with a byte either side.
  std::vector<rlim_t> limits = {0, 1};
  for (rlim_t boundary = 512; boundary <= fullSize; boundary += 3092) {
    limits.insert(limits.end(), {boundary - 1, boundary, boundary + 1});
  }
  for (rlim_t limit : limits) {
    if (limit >= fullSize) continue;  // room enough for the whole file
    SCOPED_TRACE(limit);
    EXPECT_EQ(WriteFailed, ConvertUnderFileSizeLimit(source_, destination, limit));
    EXPECT_EQ(before, Snapshot(folder_.path()));
  }
  EXPECT_EQ(ConvertOk, ConvertUnderFileSizeLimit(source_, destination, fullSize));
  EXPECT_EQ(ReadFile(destination), ExpectedReleaseFile(3));
}

}  // namespace
}  // namespace korvane
