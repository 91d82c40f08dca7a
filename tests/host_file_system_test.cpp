#include "services/posix/host_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "services/run_error.h"
#include "services/text_file.h"
#include "tests/support/process.h"
#include "tests/support/raised_error.h"

namespace qbconv {
namespace {

using namespace std::literals;
using testing::TemporaryFolder;

using testing::ErrorOf;

// A folder on the host with files named by relative paths; each file holds its own path as
// its one line unless told otherwise.
class HostFiles {
 public:
  explicit HostFiles(const std::vector<std::string>& files,
                     const std::vector<std::string>& folders = {}) {
    for (const std::string& folder : folders)
      std::filesystem::create_directories(folder_.File(folder));
    for (const std::string& file : files) {
      std::filesystem::create_directories(std::filesystem::path(folder_.File(file)).parent_path());
      folder_.Write(file, file + "\r\n");
    }
  }
  // The name of `relative` inside the folder, with `\` separators as DOS would type it.
  std::string Name(std::string_view relative) const {
    return folder_.path() + "\\" + std::string(relative);
  }
  const TemporaryFolder& folder() const { return folder_; }
  // The entries directly in the folder, sorted.
  std::vector<std::string> Entries(const std::string& relative = "") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.File(relative))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  TemporaryFolder folder_;
};

class HostFileSystemTest : public ::testing::Test {
 protected:
  void TearDown() override { ErrorTrap::Instance().Reset(); }

  // The first line of the file that `name` finds.
  std::string FirstLine(const std::string& name) {
    files_.OpenFile("I", 1, name);
    std::string line(files_.ReadLine(1).View());
    files_.CloseFile(1);
    return line;
  }

  TextPool pool_{100};
  HostFileSystem host_;
  FileTable files_{pool_, host_};
};

struct LookupCase {
  std::string_view what;
  std::vector<std::string> files;
  std::string typed;
  std::string found;
};

TEST_F(HostFileSystemTest, FindsEachPartOfTheNameIgnoringAsciiCase) {
  const LookupCase cases[] = {
      {"an upper-case file for a lower-case name", {"PROG.BAS"}, "prog.bas", "PROG.BAS"},
      {"the exact spelling wins", {"Prog.Bas", "prog.bas", "PROG.BAS"}, "prog.bas", "prog.bas"},
      {"else the first in byte order", {"Prog.Bas", "PROG.BAS"}, "prog.bas", "PROG.BAS"},
      {"folders too, with backslashes", {"Src/Main.bas"}, "SRC\\MAIN.BAS", "Src/Main.bas"},
      {"slashes separate as well", {"Src/Main.bas"}, "src/main.bas", "Src/Main.bas"},
      {"the first folder in byte order", {"src/a.bas", "SRC/a.bas"}, "Src\\A.BAS", "SRC/a.bas"},
      {"doubled separators", {"src/a.bas"}, "src\\\\a.bas", "src/a.bas"},
      {"code page 437 bytes are spelt in UTF-8",
       {"\u00C7A.BAS"},
       "\x80"
       "a.bas",
       "\u00C7A.BAS"},
      {"trailing blanks are part of the name", {"A.BAS ", "A.BAS"}, "a.bas ", "A.BAS "},
  };
  for (const LookupCase& row : cases) {
    SCOPED_TRACE(row.what);
    HostFiles host(row.files);
    EXPECT_EQ(FirstLine(host.Name(row.typed)), row.found);
  }
}

TEST_F(HostFileSystemTest, AWholePathTypedInUpperCaseIsFound) {
  HostFiles host({"Prog.bas"});
  std::string typed = host.Name("PROG.BAS");
  for (char& c : typed)
    c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(FirstLine(typed), "Prog.bas");
}

struct OpenErrorCase {
  std::string_view what;
  std::string_view mode;
  std::string typed;
  int error;
};

TEST_F(HostFileSystemTest, OpenFailuresGiveTheirErrorNumbers) {
  const OpenErrorCase cases[] = {
      {"a missing file", "I", "none.bas", 53},
      {"a missing folder", "I", "nodir\\a.bas", 76},
      {"a file taken as a folder", "I", "a.bas\\x.bas", 76},
      {"a folder as the source", "I", "sub", 75},
      {"a folder named with a final separator", "I", "sub\\", 75},
      {"a NUL byte in the name", "I", "a.bas\0"s, 64},
      {"case folding is ASCII only", "I",
       "\x87"
       "a.bas",
       53},
      {"creating in a missing folder", "O", "nodir\\x.tb", 76},
      {"creating over a folder", "O", "SUB", 75},
  };
  HostFiles host({"a.bas", "\u00C7A.BAS"}, {"sub"});
  for (const OpenErrorCase& row : cases) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(ErrorOf([&] { files_.OpenFile(row.mode, 1, host.Name(row.typed)); }), row.error);
    EXPECT_EQ(ErrorOf([&] { files_.CloseFile(1); }), 0);
  }
}

TEST_F(HostFileSystemTest, LinksThatLeadNowhereGiveTheErrorOfWhatIsMissing) {
  struct Case {
    std::string_view what;
    std::string_view mode;
    std::string link_target;  // relative to the link's folder unless it starts with a slash
    int error;
  };
  HostFiles host({});
  const Case cases[] = {
      {"read through a link into a missing folder", "I", "nowhere/x.bas", 76},
      {"created through a link into a missing folder", "O", "nowhere/x.tb", 76},
      {"read through a link into a missing absolute folder", "I",
       host.folder().File("nowhere/x.bas"), 76},
      {"created through a link into a missing absolute folder", "O",
       host.folder().File("nowhere/x.tb"), 76},
      {"read through a link to a missing file beside it", "I", "gone.bas", 53},
      {"read through a link to a missing file in a folder that exists", "I", "./gone.bas", 53},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(host.folder().File("LINK"));
    std::filesystem::create_symlink(row.link_target, host.folder().File("LINK"));
    EXPECT_EQ(ErrorOf([&] { files_.OpenFile(row.mode, 1, host.Name("link")); }), row.error);
    EXPECT_EQ(ErrorOf([&] { files_.CloseFile(1); }), 0);
  }
}

TEST_F(HostFileSystemTest, CreatingThroughALinkToAMissingFileCreatesThatFile) {
  HostFiles host({});
  std::filesystem::create_symlink("made.tb", host.folder().File("LINK.TB"));
  files_.OpenFile("O", 1, host.Name("link.tb"));
  files_.WriteLine(1, "X");
  files_.CloseFile(1);
  EXPECT_EQ(host.folder().Read("made.tb"), "X\r\n");
}

TEST_F(HostFileSystemTest, AFileWithoutReadPermissionIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  HostFiles host({"locked.bas"});
  chmod(host.folder().File("locked.bas").c_str(), 0);
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("I", 1, host.Name("locked.bas")); }), 75);
}

TEST_F(HostFileSystemTest, ANewOutputFileKeepsTheSpellingTheProgramFormed) {
  HostFiles host({"prog.bas"}, {"src"});
  files_.OpenFile("O", 1, host.Name("prog.TB"));
  files_.WriteLine(1, "X");
  files_.OpenFile("O", 2, host.Name("SRC\\new.TB"));
  files_.CloseAllFiles();
  EXPECT_EQ(host.Entries(), (std::vector<std::string>{"prog.TB", "prog.bas", "src"}));
  EXPECT_EQ(host.folder().Read("prog.TB"), "X\r\n");
  EXPECT_EQ(host.Entries("src"), (std::vector<std::string>{"new.TB"}));
}

TEST_F(HostFileSystemTest, AnExistingOutputFileOfAnySpellingIsEmptied) {
  HostFiles host({"PROG.TB"});
  files_.OpenFile("O", 1, host.Name("prog.TB"));
  files_.CloseFile(1);
  EXPECT_EQ(host.Entries(), (std::vector<std::string>{"PROG.TB"}));
  EXPECT_EQ(host.folder().Read("PROG.TB"), "");
}

TEST_F(HostFileSystemTest, AFullDeviceIsDiskFull) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this host";
  files_.OpenFile("O", 1, "\\DEV\\FULL");
  EXPECT_EQ(ErrorOf([&] { files_.WriteLine(1, "A"); }), 61);
}

TEST_F(HostFileSystemTest, ReadsALargeFileWhole) {
  HostFiles host({});
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += "LINE " + std::to_string(i) + "\r\n";
  host.folder().Write("big.bas", bytes);
  files_.OpenFile("I", 1, host.Name("BIG.BAS"));
  int count = 0;
  while (files_.AtEndOfFile(1) == 0) {
    ASSERT_EQ(files_.ReadLine(1).View(), "LINE " + std::to_string(count));
    ++count;
  }
  EXPECT_EQ(count, 3000);
}

TEST(HostErrorToRunError, MapsHostErrorsToRunErrors) {
  struct Case {
    int host_error;
    int run_error;
  };
  const Case cases[] = {
      {ENOENT, 53}, {ENOTDIR, 76},   {EACCES, 75}, {EPERM, 75}, {EISDIR, 75}, {EROFS, 70},
      {ENOSPC, 61}, {EMFILE, 67},    {ENFILE, 67}, {EIO, 72},   {ENOMEM, 7},  {EDQUOT, 61},
      {EFBIG, 61},  {ENOMEDIUM, 71}, {EINVAL, 51}, {EBADF, 51},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.host_error);
    EXPECT_EQ(static_cast<int>(HostErrorToRunError(row.host_error)), row.run_error);
  }
}

}  // namespace
}  // namespace qbconv
