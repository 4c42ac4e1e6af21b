// How the output takes the place of the destination: complete or not at all,
// keeping what the destination was (its permissions, a link staying a link).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"
#include "conversion/replacement_file.h"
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

// Root converting over another user's file gives the new file back to that
// user, with its group and every mode bit (set-group-ID included), as
// writing the file in place would have kept them.
TEST_F(ReplacementTest, ReplacedFileKeepsItsOwnerGroupAndModeAlsoForRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users can only be made as root";
  const std::string existing = folder_ / "users.mdt";
  WriteFile(existing, "a user's file");
  ASSERT_EQ(0, ::chown(existing.c_str(), 65534, 65534));
  ASSERT_EQ(0, ::chmod(existing.c_str(), 02664));

  ASSERT_EQ(ConvertOk, ConvertDataFile(source_, existing));

  struct stat status;
  ASSERT_EQ(0, ::stat(existing.c_str(), &status));
  EXPECT_EQ(65534u, status.st_uid);
  EXPECT_EQ(65534u, status.st_gid);
  EXPECT_EQ(02664u, status.st_mode & 07777);
  EXPECT_EQ(ReadFile(existing), ExpectedReleaseFile(3));
}

// A read-only file is refused to an ordinary user, as writing it would be;
// root may write it, and so it is replaced for root, staying read-only.
TEST_F(ReplacementTest, ReadOnlyFileIsReplacedOnlyForRoot) {
  const std::string readOnly = folder_ / "readonly.mdt";
  WriteFile(readOnly, "write-protected");
  ASSERT_EQ(0, ::chmod(readOnly.c_str(), 0444));
  const auto before = Snapshot(folder_.path());

  if (::geteuid() == 0) {
    EXPECT_EQ(ConvertOk, ConvertDataFile(source_, readOnly));
    EXPECT_EQ(ReadFile(readOnly), ExpectedReleaseFile(3));
    EXPECT_EQ(0444u, PermissionsOf(readOnly));
  } else {
    EXPECT_EQ(WriteFailed, ConvertDataFile(source_, readOnly));
    EXPECT_EQ(before, Snapshot(folder_.path()));
  }
}

// The new file takes the name's place: other hard links to the old file
// keep the old contents.
TEST_F(ReplacementTest, OtherHardLinksKeepTheOldContents) {
  const std::string replaced = folder_ / "out.mdt";
  const std::string otherLink = folder_ / "other-name.mdt";
  WriteFile(replaced, "old contents");
  ASSERT_EQ(0, ::link(replaced.c_str(), otherLink.c_str()));

  ASSERT_EQ(ConvertOk, ConvertDataFile(source_, replaced));

  EXPECT_EQ(ReadFile(replaced), ExpectedReleaseFile(3));
  EXPECT_EQ("old contents", ReadFile(otherLink));
}

// A destination that is a symbolic link: the file it leads to is replaced and
// the link stays, as writing through the link would. A dangling link is
// refused and nothing is created anywhere, as wherever it points may be a
// place the user never meant to write.
TEST_F(ReplacementTest, WritesThroughSymbolicLinksAndKeepsThem) {
  ASSERT_EQ(0, ::mkdir((folder_ / "data").c_str(), 0777));
  WriteFile(folder_ / "data/target.mdt", "old contents");
  ASSERT_EQ(0, ::symlink("data/target.mdt", (folder_ / "link.mdt").c_str()));
  ASSERT_EQ(0, ::symlink("link.mdt", (folder_ / "chain.mdt").c_str()));
  ASSERT_EQ(0, ::symlink("data/absent.mdt", (folder_ / "dangling.mdt").c_str()));
  ASSERT_EQ(0, ::symlink("dangling.mdt", (folder_ / "to-dangling.mdt").c_str()));
  ASSERT_EQ(0, ::symlink("data", (folder_ / "data-link").c_str()));
  ASSERT_EQ(0, ::symlink("loop", (folder_ / "loop").c_str()));

  for (const char* link :
       {"link.mdt", "chain.mdt", "data-link/target.mdt", "data-link/../data-link/target.mdt"}) {
    SCOPED_TRACE(link);
    WriteFile(folder_ / "data/target.mdt", "old contents");
    ASSERT_EQ(ConvertOk, ConvertDataFile(source_, folder_ / link));
    EXPECT_EQ(ReadFile(folder_ / "data/target.mdt"), ExpectedReleaseFile(3));
  }
  const auto before = Snapshot(folder_.path());
  for (const char* link : {"dangling.mdt", "to-dangling.mdt", "loop/out.mdt"}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(WriteFailed, ConvertDataFile(source_, folder_ / link));
    EXPECT_EQ(before, Snapshot(folder_.path()));
  }

  // The links are untouched and nothing else appeared.
  EXPECT_EQ(9u, before.size());
  for (const char* link : {"link.mdt", "chain.mdt", "dangling.mdt"}) {
    struct stat status;
    ASSERT_EQ(0, ::lstat((folder_ / link).c_str(), &status));
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << link;
  }
}

// In a sticky, world-writable folder (as /tmp) anyone may plant a link. One
// is followed only when it belongs to the user running the conversion or to
// the folder's owner; otherwise the conversion fails and touches nothing,
// whether or not the system protects such links itself. That holds for a
// link standing for the file and for one standing for a folder on the way.
TEST_F(ReplacementTest, LinkPlantedInASharedFolderByAnotherUserIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of other users can only be made as root";
  constexpr uid_t Nobody = 65534;
  struct Case {
    const char* what;
    uid_t folderOwner;
    uid_t linkOwner;
    mode_t folderMode;
    bool linkToFolder;  // the link stands for the folder, not the file
    ConvertResult expected;
  };
  const Case cases[] = {
      {"another user's link, shared folder", 0, Nobody, 01777, false, WriteFailed},
      {"the folder owner's link", Nobody, Nobody, 01777, false, ConvertOk},
      {"the user's own link", Nobody, 0, 01777, false, ConvertOk},
      {"another user's link, folder not sticky", 0, Nobody, 0777, false, ConvertOk},
      {"another user's link, sticky folder only its owner writes", 0, Nobody, 01755, false,
       ConvertOk},
      {"another user's link to a folder, shared folder", 0, Nobody, 01777, true, WriteFailed},
      {"the user's own link to a folder, shared folder", 0, 0, 01777, true, ConvertOk},
      {"another user's link to a folder, folder not sticky", 0, Nobody, 0777, true, ConvertOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder root;
    const std::string shared = root / "shared";
    const std::string privateFolder = root / "private";
    const std::string target = privateFolder + "/out.mdt";
    ASSERT_EQ(0, ::mkdir(privateFolder.c_str(), 0700));
    WriteFile(target, "root's file");
    ASSERT_EQ(0, ::mkdir(shared.c_str(), 0700));
    ASSERT_EQ(0, ::chown(shared.c_str(), c.folderOwner, c.folderOwner));
    ASSERT_EQ(0, ::chmod(shared.c_str(), c.folderMode));
    const std::string link = shared + (c.linkToFolder ? "/planted" : "/out.mdt");
    ASSERT_EQ(0, ::symlink(c.linkToFolder ? privateFolder.c_str() : target.c_str(), link.c_str()));
    ASSERT_EQ(0, ::lchown(link.c_str(), c.linkOwner, c.linkOwner));
    const std::string destination = c.linkToFolder ? link + "/out.mdt" : link;
    const auto before = Snapshot(root.path());

    EXPECT_EQ(c.expected, ConvertDataFile(source_, destination));

    if (c.expected == ConvertOk) {
      EXPECT_EQ(ReadFile(target), ExpectedReleaseFile(3));
    } else {
      EXPECT_EQ(before, Snapshot(root.path()));
    }
  }
}

// The destination's folder is held open from the start: renaming it, and
// putting another folder (or a link to one) in its place while the output
// is written, cannot make the output land anywhere else.
TEST_F(ReplacementTest, FolderSwappedDuringTheConversionDoesNotRedirectTheOutput) {
  for (const bool replaceWithLink : {false, true}) {
    SCOPED_TRACE(replaceWithLink ? "swapped for a link" : "swapped for a folder");
    TempFolder root;
    ASSERT_EQ(0, ::mkdir((root / "chosen").c_str(), 0777));
    ASSERT_EQ(0, ::mkdir((root / "elsewhere").c_str(), 0777));
    ReplacementFile output;
    ASSERT_TRUE(output.Open(root / "chosen/out.mdt"));
    ASSERT_EQ(1u, std::fwrite("new", 3, 1, output.stream()));

    ASSERT_EQ(0, ::rename((root / "chosen").c_str(), (root / "moved").c_str()));
    if (replaceWithLink) {
      ASSERT_EQ(0, ::symlink("elsewhere", (root / "chosen").c_str()));
    } else {
      ASSERT_EQ(0, ::mkdir((root / "chosen").c_str(), 0777));
    }
    ASSERT_TRUE(output.Commit());

    EXPECT_EQ("new", ReadFile(root / "moved/out.mdt"));
    EXPECT_FALSE(test::Exists(root / "elsewhere/out.mdt"));
    EXPECT_FALSE(test::Exists(root / "chosen/out.mdt"));
  }
}

}  // namespace
}  // namespace korvane
