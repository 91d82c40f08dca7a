// The host's file system under the file layer: one set of tables for every host, with rows of
// their own where a host's rules differ (case, devices, the host's error codes).
#ifdef _WIN32
#include "services/windows/host_file_system.h"

#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "services/posix/host_file_system.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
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
  // Each file's text is its own relative path, so reading a first line back tells which file and
  // which spelling an open reached. With "Src/Main.bas" in the list, the file holds "Src/Main.bas"
  // and a CR LF.
  explicit HostFiles(const std::vector<std::string>& files,
                     const std::vector<std::string>& folders = {}) {
    // Needed just for folders that hold no file, since the loop below makes the parent folders of
    // the files itself.
    for (const std::string& folder : folders)
      std::filesystem::create_directories(folder_.File(folder));
    for (const std::string& file : files) {
      // For a name without a folder the parent is the temporary folder itself, and
      // create_directories takes an existing folder without an error.
      std::filesystem::create_directories(std::filesystem::path(folder_.File(file)).parent_path());
      folder_.Write(file, file + "\r\n");
    }
  }
  // The name of `relative` inside the folder, with `\` separators as DOS would type it.
  std::string Name(std::string_view relative) const {
    // Just the joint is a backslash. The rest is passed on byte for byte, so NUL bytes and code
    // page 437 bytes in `relative` reach the file table unchanged.
    return folder_.path() + "\\" + std::string(relative);
  }
  const TemporaryFolder& folder() const { return folder_; }
  // The entries directly in the folder, sorted.
  std::vector<std::string> Entries(const std::string& relative = "") const {
    std::vector<std::string> names;
    // The iterator gives entries in no specified order, so the names are sorted below before a
    // test compares them with a fixed list. Folders are listed along with files.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.File(relative))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  TemporaryFolder folder_;
};

// Gives the file at `existing` a second name, `link`; false when the host cannot.
bool MakeHardLink(const std::string& existing, const std::string& link) {
#ifdef _WIN32
  // CreateHardLinkW takes the new name first and the existing one second, the reverse of the POSIX
  // call below.
  return CreateHardLinkW(std::filesystem::path(link).c_str(),
                         std::filesystem::path(existing).c_str(), nullptr) != 0;
#else
  // The `::` is needed because the parameter `link` hides the function of that name.
  return ::link(existing.c_str(), link.c_str()) == 0;
#endif
}

// Googletest builds a new fixture for each test, so open files and the record of sources already
// read start afresh. Within one test that record outlasts CloseFile, which the tests of a target
// that is its own source depend on.
class HostFileSystemTest : public ::testing::Test {
 protected:
  // The trap is reached through Instance() and is not part of the fixture, so an error left in it
  // by one test would otherwise still be there for the next.
  void TearDown() override { ErrorTrap::Instance().Reset(); }

  // The first line of the file that `name` finds.
  std::string FirstLine(const std::string& name) {
    // File number 1 must be free on entry and is free again on a normal return, so a test can call
    // this and then open its target as 1.
    files_.OpenFile("I", 1, name);
    // The view is copied in the same statement because it may point into the value that ReadLine
    // returns, which is gone once the statement ends.
    std::string line(files_.ReadLine(1).View());
    files_.CloseFile(1);
    return line;
  }

#ifndef _WIN32
  // The error of writing elements 1 to `last` of `lines` to the open file 1 while the host
  // takes at most `limit` bytes into a file.
  int WriteLinesUnderSizeLimit(const TextArray& lines, int last, rlim_t limit) {
    // The limit and the signal's handling belong to the whole process, so both are saved here and
    // put back before the return.
    rlimit before{};
    if (getrlimit(RLIMIT_FSIZE, &before) != 0) {
      ADD_FAILURE() << "getrlimit failed";
      return -1;
    }
    rlimit limited = before;
    // The hard limit stays as it was: an unprivileged process may raise its soft limit again up to
    // the hard one, but could not undo a lowered hard limit.
    limited.rlim_cur = limit;
    // Beyond the limit the host sends SIGXFSZ, which ends the process unless it is ignored.
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    // Stays -1 when the limit cannot be set, which matches none of the run errors the callers
    // expect.
    int error = -1;
    if (setrlimit(RLIMIT_FSIZE, &limited) == 0) {
      error = ErrorOf([&] { files_.WriteLines(1, lines, 1, last); });
      // Restored straight after the write, before anything else in the process, such as a test
      // report sent to a file, can run into the limit.
      setrlimit(RLIMIT_FSIZE, &before);
    } else {
      ADD_FAILURE() << "setrlimit failed";
    }
    // Given back after the limit is lifted. In the other order a write in between could raise the
    // signal with its default action.
    signal(SIGXFSZ, handler);
    return error;
  }
#endif

  // The file table is built from the pool and the host, so it must be declared after them: members
  // are constructed in this order and destroyed in reverse.
  TextPool pool_{100};
  HostFileSystem host_;
  FileTable files_{pool_, host_};
};

// `files` and `found` are spelt as the host has them, with `/` and in UTF-8, while `typed` is what
// the program asks for, with one code page 437 byte per character.
struct LookupCase {
  std::string_view what;
  std::vector<std::string> files;
  std::string typed;
  std::string found;
};

TEST_F(HostFileSystemTest, FindsEachPartOfTheNameIgnoringAsciiCase) {
  // The names with "\x80" and "\x87" are split in two literals because a hex escape takes every
  // hex digit that follows, and the "a" of "a.bas" is one. In byte order capitals come first:
  // "PROG.BAS" precedes "Prog.Bas" since 'R' is 0x52 and 'r' 0x72, so typing "prog.bas" with just
  // those two present opens "PROG.BAS".
  const LookupCase cases[] = {
      {"an upper-case file for a lower-case name", {"PROG.BAS"}, "prog.bas", "PROG.BAS"},
      {"a lower-case file for an upper-case name", {"prog.bas"}, "PROG.BAS", "prog.bas"},
      {"folders too, with backslashes", {"Src/Main.bas"}, "SRC\\MAIN.BAS", "Src/Main.bas"},
      {"slashes separate as well", {"Src/Main.bas"}, "src/main.bas", "Src/Main.bas"},
      {"doubled separators", {"src/a.bas"}, "src\\\\a.bas", "src/a.bas"},
      {"code page 437 bytes are the set's characters",
       {"\u00C7A.BAS"},
       "\x80"
       "a.bas",
       "\u00C7A.BAS"},
#ifdef _WIN32
      // The host's own case rules fold letters beyond ASCII too, and it drops trailing blanks.
      {"the host folds \u00E7 to \u00C7",
       {"\u00C7A.BAS"},
       "\x87"
       "a.bas",
       "\u00C7A.BAS"},
      {"trailing blanks are dropped by the host", {"A.BAS"}, "a.bas  ", "A.BAS"},
#else
      {"the exact spelling wins", {"Prog.Bas", "prog.bas", "PROG.BAS"}, "prog.bas", "prog.bas"},
      {"else the first in byte order", {"Prog.Bas", "PROG.BAS"}, "prog.bas", "PROG.BAS"},
      {"the first folder in byte order", {"src/a.bas", "SRC/a.bas"}, "Src\\A.BAS", "SRC/a.bas"},
      {"trailing blanks are part of the name", {"A.BAS ", "A.BAS"}, "a.bas ", "A.BAS "},
#endif
  };
  for (const LookupCase& row : cases) {
    SCOPED_TRACE(row.what);
    // A new folder for each row, so that a spelling from an earlier row cannot be the one found.
    HostFiles host(row.files);
    EXPECT_EQ(FirstLine(host.Name(row.typed)), row.found);
  }
}

TEST_F(HostFileSystemTest, AWholePathTypedInUpperCaseIsFound) {
  HostFiles host({"Prog.bas"});
  std::string typed = host.Name("PROG.BAS");
  // Changes the temporary folder's own path too, so each folder from the root down has to be
  // matched without regard to case, not just the last part. The cast to unsigned char is needed
  // because toupper is undefined for negative values other than EOF.
  for (char& c : typed)
    c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(FirstLine(typed), "Prog.bas");
}

struct OpenErrorCase {
  std::string_view what;
  std::string_view mode;
  // A std::string because one row ends in a NUL byte: the length is kept with the text, where a
  // plain C string would stop before it.
  std::string typed;
  int error;
};

TEST_F(HostFileSystemTest, OpenFailuresGiveTheirErrorNumbers) {
  // 53 is a missing file, 76 a missing folder on the way to it, 75 a refused access and 64 a bad
  // name. For "a.bas\x.bas" the part before the separator exists but is no folder, so the answer
  // is 76 and not 53.
  const OpenErrorCase cases[] = {
      {"a missing file", "I", "none.bas", 53},
      {"a missing folder", "I", "nodir\\a.bas", 76},
      {"a file taken as a folder", "I", "a.bas\\x.bas", 76},
      {"a folder as the source", "I", "sub", 75},
      {"a NUL byte in the name", "I", "a.bas\0"s, 64},
      {"creating in a missing folder", "O", "nodir\\x.tb", 76},
      {"creating over a folder", "O", "SUB", 75},
#ifdef _WIN32
      // Reserved device names, in any folder and with any extension, never reach the host.
      {"CON", "I", "CON", 64},
      {"con as a target", "O", "con", 64},
      {"NUL with an extension", "I", "nul.bas", 64},
      {"NUL with an extension as a target", "O", "NUL.TB", 64},
      {"PRN with a blank before the extension", "O", "PRN .TB", 64},
      {"AUX in a folder", "I", "sub\\aux.bas", 64},
      {"COM1", "I", "COM1", 64},
      {"COM9 as a target", "O", "com9.tb", 64},
      {"LPT1 with a colon", "O", "LPT1:", 64},
      {"LPT3 with a colon and an extension", "I", "lpt3.bas:", 64},
      {"COM with the superscript 2", "I", "COM\xFD", 64},
      {"NUL before a colon and a stream name", "I", "NUL:x", 64},
      {"CON as a folder of the path", "I", "CON\\x.bas", 64},
      {"PRN with trailing dots", "O", "PRN..", 64},
      {"COM0 is an ordinary name", "I", "COM0", 53},
      {"LPT10 is an ordinary name", "I", "LPT10.BAS", 53},
      {"CONSOLE is an ordinary name", "I", "CONSOLE.BAS", 53},
      {"a character the host refuses in names", "I", "a<b.bas", 64},
      {"KYBD: is an ordinary name, as on POSIX", "I", "KYBD:", 53},
#else
      {"a folder named with a final separator", "I", "sub\\", 75},
      {"case folding is ASCII only", "I",
       "\x87"
       "a.bas",
       53},
#endif
  };
  // One folder serves all rows, since each open is expected to fail and to change nothing. The
  // file whose name starts with U+00C7 is there for the POSIX row typed with byte 0x87, its small
  // letter: a fold beyond ASCII would find it and give no error.
  HostFiles host({"a.bas", "\u00C7A.BAS"}, {"sub"});
  for (const OpenErrorCase& row : cases) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(ErrorOf([&] { files_.OpenFile(row.mode, 1, host.Name(row.typed)); }), row.error);
    // After a failed open, closing the number must raise no error, and the next row uses number 1
    // again.
    EXPECT_EQ(ErrorOf([&] { files_.CloseFile(1); }), 0);
  }
}

#ifndef _WIN32
// Symbolic links: a POSIX host's own (Windows lets only privileged users make them).
TEST_F(HostFileSystemTest, LinksThatLeadNowhereGiveTheErrorOfWhatIsMissing) {
  struct Case {
    std::string_view what;
    std::string_view mode;
    std::string link_target;  // relative to the link's folder unless it starts with a slash
    int error;
  };
  // Built before the table because two rows take their absolute link target from this folder.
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
    // Removes the link itself and not what it points to, and does nothing in the first row, when
    // there is none. A link left by the row before would make create_symlink fail.
    std::filesystem::remove(host.folder().File("LINK"));
    std::filesystem::create_symlink(row.link_target, host.folder().File("LINK"));
    // Typed in lower case, the name has to be matched to the entry "LINK" although its target is
    // missing. A lookup that skipped entries without a target would give 53 in the "I" rows that
    // expect 76.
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
  // A relative link target counts from the link's own folder, so the text must turn up beside the
  // link under the target's name.
  EXPECT_EQ(host.folder().Read("made.tb"), "X\r\n");
}

TEST_F(HostFileSystemTest, AFileWithoutReadPermissionIsAccessDenied) {
  // Root may read a file whatever its permission bits say, so the open would succeed and the
  // expected 75 never come.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  HostFiles host({"locked.bas"});
  chmod(host.folder().File("locked.bas").c_str(), 0);
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("I", 1, host.Name("locked.bas")); }), 75);
}

#endif

TEST_F(HostFileSystemTest, ANewOutputFileKeepsTheSpellingTheProgramFormed) {
  HostFiles host({"prog.bas"}, {"src"});
  files_.OpenFile("O", 1, host.Name("prog.TB"));
  files_.WriteLine(1, "X");
  // The folder exists as "src", so that part is matched without regard to case, while the new last
  // part keeps its typed spelling. File 1 is still open here, and CloseAllFiles ends both.
  files_.OpenFile("O", 2, host.Name("SRC\\new.TB"));
  files_.CloseAllFiles();
  // Sorted by byte, "prog.TB" comes before "prog.bas" because 'T' is below 'b'. A folder "SRC"
  // made by mistake would show as an extra entry.
  EXPECT_EQ(host.Entries(), (std::vector<std::string>{"prog.TB", "prog.bas", "src"}));
  EXPECT_EQ(host.folder().Read("prog.TB"), "X\r\n");
  EXPECT_EQ(host.Entries("src"), (std::vector<std::string>{"new.TB"}));
}

TEST_F(HostFileSystemTest, AnExistingOutputFileOfAnySpellingIsEmptied) {
  HostFiles host({"PROG.TB"});
  files_.OpenFile("O", 1, host.Name("prog.TB"));
  files_.CloseFile(1);
  // A single entry shows that the existing spelling was reused. The file held "PROG.TB" and a CR
  // LF before, so the empty read below shows that the open alone cut it to nothing.
  EXPECT_EQ(host.Entries(), (std::vector<std::string>{"PROG.TB"}));
  EXPECT_EQ(host.folder().Read("PROG.TB"), "");
}

TEST_F(HostFileSystemTest, WriteLinesPutsEachTextAndItsCrLfInTurn) {
  HostFiles host({});
  TextArray lines(pool_);
  CreateTextArray(lines, 1, 4);
  AssignText(lines, 1, "FIRST"sv);
  AssignText(lines, 3, std::string(300, 'x'));  // 2 is empty
  AssignText(lines, 4, "LAST"sv);
  files_.OpenFile("O", 1, host.Name("OUT.TB"));
  files_.WriteLines(1, lines, 1, 4);
  files_.WriteLines(1, lines, 4, 3);  // an empty range writes nothing
  files_.CloseFile(1);
  // The empty element 2 still gives a line end of its own, hence the two CR LF pairs in a row
  // after "FIRST".
  EXPECT_EQ(host.folder().Read("OUT.TB"), "FIRST\r\n\r\n" + std::string(300, 'x') + "\r\nLAST\r\n");
}

// The text of line `index` of a long run: some empty, the rest of lengths that vary.
std::string ManyLinesText(int index) {
  // Multiples of 7 are empty; the others have 1 to 40 letters. Index 1 gives "BB", 39 gives forty
  // letters N and 40 gives "O". Neighbouring texts that are not empty differ in their letter, so a
  // line dropped or out of turn changes the bytes.
  if (index % 7 == 0) return "";
  return std::string(static_cast<size_t>(index % 40 + 1), static_cast<char>('A' + index % 26));
}

// What writing lines `first` to `last` of ManyLinesText puts in the file.
std::string ManyLinesWritten(int first, int last) {
  // Builds the expected bytes one line at a time, without the code under test. When `last` is
  // below `first` the loop does not run and the result is empty.
  std::string written;
  for (int index = first; index <= last; ++index) written += ManyLinesText(index) + "\r\n";
  return written;
}

TEST_F(HostFileSystemTest, WriteLinesOfALongRunPutsEveryLineInTurn) {
  struct RangeCase {
    int first;
    int last;
  };
  // Runs of 200, 199, 67, 1, 1 and 0 lines, which begin and end at different places in the array.
  // {100, 99} must leave the file empty.
  const RangeCase cases[] = {{1, 200}, {2, 200}, {64, 130}, {65, 65}, {129, 129}, {100, 99}};
  for (const RangeCase& row : cases) {
    SCOPED_TRACE(std::to_string(row.first) + " to " + std::to_string(row.last));
    HostFiles host({});
    TextArray lines(pool_);
    CreateTextArray(lines, 1, 200);
    // Fills all 200 elements whatever the range, so that a line written from outside the range
    // shows in the file.
    for (int index = 1; index <= 200; ++index) AssignText(lines, index, ManyLinesText(index));
    files_.OpenFile("O", 1, host.Name("OUT.TB"));
    files_.WriteLines(1, lines, row.first, row.last);
    files_.CloseFile(1);
    EXPECT_EQ(host.folder().Read("OUT.TB"), ManyLinesWritten(row.first, row.last));
  }
}

#ifndef _WIN32
TEST_F(HostFileSystemTest, AFullDeviceIsDiskFull) {
  // Linux's /dev/full can be opened for writing but fails each write with ENOSPC, which stands for
  // a full disk without filling one.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this host";
  files_.OpenFile("O", 1, "\\DEV\\FULL");
  // The error must come from the write itself, not from a later close. The file is left open for
  // the WriteLines call below, which has to report the same error again.
  EXPECT_EQ(ErrorOf([&] { files_.WriteLine(1, "A"); }), 61);
  TextArray lines(pool_);
  CreateTextArray(lines, 1, 2);
  AssignText(lines, 2, "B"sv);
  // Element 1 is empty, so the first bytes the device refuses are those of a line end.
  EXPECT_EQ(ErrorOf([&] { files_.WriteLines(1, lines, 1, 2); }), 61);
}

TEST_F(HostFileSystemTest, WriteLinesCutShortByTheFileSizeLimitIsDiskFull) {
  // The host takes the first bytes of a piece and refuses the rest: the rest of the piece is
  // still asked for, and its refusal ends the writing.
  struct LimitCase {
    std::string_view what;
    rlim_t limit;
    std::string written;
  };
  // The whole text would be "ABCD\r\nEFGH\r\n", 12 bytes. A limit of 5 falls between the CR and
  // the LF of the first line, so "ABCD\r" stays.
  const LimitCase cases[] = {
      {.what = "within the first text", .limit = 3, .written = "ABC"},
      {.what = "within the first line end", .limit = 5, .written = "ABCD\r"},
      {.what = "within the second text", .limit = 8, .written = "ABCD\r\nEF"},
  };
  for (const LimitCase& row : cases) {
    SCOPED_TRACE(row.what);
    HostFiles host({});
    TextArray lines(pool_);
    CreateTextArray(lines, 1, 2);
    AssignText(lines, 1, "ABCD"sv);
    AssignText(lines, 2, "EFGH"sv);
    files_.OpenFile("O", 1, host.Name("OUT.TB"));
    EXPECT_EQ(WriteLinesUnderSizeLimit(lines, 2, row.limit), 61);
    // The limit is lifted again by now, so bytes kept back and written at the close would appear
    // after the expected prefix.
    files_.CloseFile(1);
    EXPECT_EQ(host.folder().Read("OUT.TB"), row.written);
  }
}

TEST_F(HostFileSystemTest, WriteLinesOfALongRunCutShortEndsWhereTheHostStopped) {
  const std::string whole = ManyLinesWritten(1, 200);
  for (const size_t limit : {whole.size() / 2, whole.size() - 3, whole.size() - 1}) {
    SCOPED_TRACE(limit);
    HostFiles host({});
    TextArray lines(pool_);
    CreateTextArray(lines, 1, 200);
    for (int index = 1; index <= 200; ++index) AssignText(lines, index, ManyLinesText(index));
    files_.OpenFile("O", 1, host.Name("OUT.TB"));
    EXPECT_EQ(WriteLinesUnderSizeLimit(lines, 200, static_cast<rlim_t>(limit)), 61);
    files_.CloseFile(1);
    EXPECT_EQ(host.folder().Read("OUT.TB"), whole.substr(0, limit));
  }
}

#endif

TEST_F(HostFileSystemTest, ReadsALargeFileWhole) {
  HostFiles host({});
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += "LINE " + std::to_string(i) + "\r\n";
  host.folder().Write("big.bas", bytes);
  files_.OpenFile("I", 1, host.Name("BIG.BAS"));
  int count = 0;
  while (files_.AtEndOfFile(1) == 0) {
    // ASSERT and not EXPECT, so that one slip ends the test instead of failing on each later line.
    // The count after the loop catches a file that ends too soon.
    ASSERT_EQ(files_.ReadLine(1).View(), "LINE " + std::to_string(count));
    ++count;
  }
  EXPECT_EQ(count, 3000);
}

TEST_F(HostFileSystemTest, ATargetThatIsTheSourceThroughALinkIsRefusedAndTheSourceKept) {
  HostFiles host({"prog.bas"});
  // Both names now lead to one file, so a comparison of names would not notice that the target is
  // the source.
  ASSERT_TRUE(MakeHardLink(host.folder().File("prog.bas"), host.folder().File("prog.tb")));
  // Reads the source and closes it again. The open below must still be refused, so what was read
  // has to be remembered after the close.
  EXPECT_EQ(FirstLine(host.Name("PROG.BAS")), "prog.bas");
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("O", 1, host.Name("PROG.TB")); }), 75);
  // Both reads show the old text, so the refusal must come before the file is emptied: an open
  // that truncates first and compares afterwards would lose the source.
  EXPECT_EQ(host.folder().Read("prog.bas"), "prog.bas\r\n");
  EXPECT_EQ(host.folder().Read("prog.tb"), "prog.bas\r\n");
}

TEST_F(HostFileSystemTest, ATargetOfAnotherNameIsWrittenAfterTheSourceWasRead) {
  // The counterpart of the hard-link test: here the target also exists before the open, but as a
  // file of its own, so the refusal must not reach it.
  HostFiles host({"prog.bas", "prog.tb"});
  EXPECT_EQ(FirstLine(host.Name("PROG.BAS")), "prog.bas");
  files_.OpenFile("O", 1, host.Name("PROG.TB"));
  files_.WriteLine(1, "NEW");
  files_.CloseFile(1);
  EXPECT_EQ(host.folder().Read("prog.tb"), "NEW\r\n");
  EXPECT_EQ(host.folder().Read("prog.bas"), "prog.bas\r\n");
}

TEST(HostErrorToRunError, MapsHostErrorsToRunErrors) {
  struct Case {
    int host_error;
    int run_error;
  };
  // Several host errors share one run error. ENOENT gives 53 here, though the host also reports it
  // for a missing folder, where an open must end in 76; that distinction cannot come from this
  // function, which sees just the number.
  const Case cases[] = {
#ifdef _WIN32
      {ERROR_FILE_NOT_FOUND, 53},
      {ERROR_INVALID_DRIVE, 53},
      {ERROR_NO_MORE_FILES, 53},
      {ERROR_PATH_NOT_FOUND, 76},
      {ERROR_BAD_NETPATH, 76},
      {ERROR_TOO_MANY_OPEN_FILES, 67},
      {ERROR_ACCESS_DENIED, 75},
      {ERROR_CURRENT_DIRECTORY, 75},
      {ERROR_SHARING_VIOLATION, 75},
      {ERROR_NOT_SAME_DEVICE, 74},
      {ERROR_NOT_ENOUGH_MEMORY, 7},
      {ERROR_OUTOFMEMORY, 7},
      {ERROR_WRITE_PROTECT, 70},
      {ERROR_NOT_READY, 71},
      {ERROR_CRC, 72},
      {ERROR_SEEK, 72},
      {ERROR_NOT_DOS_DISK, 72},
      {ERROR_SECTOR_NOT_FOUND, 72},
      {ERROR_WRITE_FAULT, 72},
      {ERROR_READ_FAULT, 72},
      {ERROR_BAD_UNIT, 57},
      {ERROR_GEN_FAILURE, 57},
      {ERROR_OUT_OF_PAPER, 27},
      {ERROR_DISK_FULL, 61},
      {ERROR_HANDLE_DISK_FULL, 61},
      {ERROR_INVALID_NAME, 64},
      {ERROR_FILENAME_EXCED_RANGE, 64},
      {ERROR_INVALID_PARAMETER, 51},
      {ERROR_INVALID_HANDLE, 51},
      {ERROR_NOT_SUPPORTED, 51},
#else
      {ENOENT, 53}, {ENOTDIR, 76},   {EACCES, 75}, {EPERM, 75}, {EISDIR, 75}, {EROFS, 70},
      {ENOSPC, 61}, {EMFILE, 67},    {ENFILE, 67}, {EIO, 72},   {ENOMEM, 7},  {EDQUOT, 61},
      {EFBIG, 61},  {ENOMEDIUM, 71}, {EINVAL, 51}, {EBADF, 51},
#endif
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.host_error);
    EXPECT_EQ(static_cast<int>(HostErrorToRunError(row.host_error)), row.run_error);
  }
}

#ifdef _WIN32
TEST_F(HostFileSystemTest, NamesOutsideTheFolderGiveTheHostsErrors) {
  // The first drive letter the host does not have.
  std::string missing_drive;
  // Bit 0 stands for drive A, so D is bit 3. The loop stops at the first clear bit from D to Y,
  // and the test cannot go on if there is none.
  const DWORD drives = GetLogicalDrives();
  for (char letter = 'D'; letter <= 'Y' && missing_drive.empty(); ++letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) missing_drive = std::string(1, letter) + ":";
  }
  ASSERT_FALSE(missing_drive.empty());
  struct Case {
    std::string what;
    std::string typed;
    int error;
  };
  // The second row has no backslash after the colon, so it names a file relative to the current
  // folder of a drive that is not there.
  const Case cases[] = {
      {"a drive that does not exist", missing_drive + "\\PROG.BAS", 53},
      {"a drive that does not exist as a target", missing_drive + "PROG.TB", 53},
      {"the device namespace for a pipe", "\\\\.\\pipe\\qbconv", 64},
      {"a device of the device namespace", "\\\\.\\CON", 64},
      {"a device through the long-name prefix", "\\\\?\\C:\\NUL", 64},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    // The mode follows from the name: the one row that ends in "TB" is opened as a target, the
    // rest as sources.
    EXPECT_EQ(
        ErrorOf([&] { files_.OpenFile(row.typed.ends_with("TB") ? "O" : "I", 1, row.typed); }),
        row.error);
  }
}

TEST_F(HostFileSystemTest, AFileHeldByAnotherProgramIsAccessDenied) {
  HostFiles host({"held.bas"});
  const std::filesystem::path held = host.folder().File("held.bas");
  // A share mode of 0 lets nobody else open the file until this handle is closed, so both opens
  // below meet a sharing violation.
  HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("I", 1, host.Name("held.bas")); }), 75);
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("O", 1, host.Name("HELD.BAS")); }), 75);
  // Closed before the read, which the same share mode would refuse as well.
  CloseHandle(holder);
  EXPECT_EQ(host.folder().Read("held.bas"), "held.bas\r\n");
}

TEST_F(HostFileSystemTest, AReadOnlyTargetIsAccessDeniedAndKept) {
  HostFiles host({"prog.tb"});
  const std::filesystem::path target = host.folder().File("prog.tb");
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  // Tries whether the attribute really stops a writer. OPEN_EXISTING does not cut the file, so its
  // text is kept for the last check even when this open succeeds.
  HANDLE writer = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writer != INVALID_HANDLE_VALUE) {
    CloseHandle(writer);
    GTEST_SKIP() << "this host lets the user write read-only files (Wine run by root)";
  }
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("O", 1, host.Name("PROG.TB")); }), 75);
  EXPECT_EQ(host.folder().Read("prog.tb"), "prog.tb\r\n");
}

TEST(HostFileSystemErrorMode, NoSystemDialogueWhileTheFileSystemLastsAndTheModeIsGivenBack) {
  const UINT before = GetErrorMode();
  {
    // The inner scope ends this object's life before the last check: the mode is process-wide, set
    // while the object exists and put back when it is destroyed.
    HostFileSystem host;
    const UINT during = GetErrorMode();
    // Tests just the one bit, since other flags may have been set before.
    EXPECT_EQ(during & SEM_FAILCRITICALERRORS, static_cast<UINT>(SEM_FAILCRITICALERRORS));
    EXPECT_EQ(during & SEM_NOOPENFILEERRORBOX, static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
  }
  EXPECT_EQ(GetErrorMode(), before);
}

// A 128-bit identity on volume `volume` whose id is `first` followed by zeros.
FileIdentity::Id IdOf(uint64_t volume, uint8_t first) {
  FileIdentity::Id id;
  id.volume_serial = volume;
  // Sets the first byte alone. The rows for ids of zeros depend on the other bytes of a new Id
  // being 0.
  id.file_id[0] = first;
  return id;
}

// File index `index` on volume `volume`.
FileIdentity::Index IndexOf(uint32_t volume, uint64_t index) {
  FileIdentity::Index answer;
  answer.volume_serial = volume;
  answer.file_index = index;
  return answer;
}

// What the host answered: each of the two queries, or nothing where it failed.
FileIdentity Answered(std::optional<FileIdentity::Id> id,
                      std::optional<FileIdentity::Index> index) {
  FileIdentity identity;
  identity.id = id;
  identity.index = index;
  return identity;
}

TEST(SameFile, TheHostsAnswersDecideAndAMissingOrEmptyAnswerTellsNothing) {
  struct Case {
    const char* name;
    FileIdentity a;
    FileIdentity b;
    bool same;
  };
  constexpr std::nullopt_t kFailed = std::nullopt;
  const FileIdentity::Id zeros = IdOf(1, 0);
  // With usable 128-bit identities on both sides, volume and id decide, and equal indexes cannot
  // overrule them: ids 5 and 6 with index 9 on both sides are two files. Where an id is absent, or
  // both are all zeros, volume and index decide instead. Index 0 counts as no answer, so two files
  // with nothing else to compare are not called the same, even though their values are equal.
  const Case cases[] = {
      {.name = "one 128-bit identity",
       .a = Answered(IdOf(1, 5), IndexOf(1, 9)),
       .b = Answered(IdOf(1, 5), IndexOf(1, 9)),
       .same = true},
      {.name = "the 128-bit identities differ: the equal indexes do not count",
       .a = Answered(IdOf(1, 5), IndexOf(1, 9)),
       .b = Answered(IdOf(1, 6), IndexOf(1, 9)),
       .same = false},
      {.name = "the same 128-bit id on another volume",
       .a = Answered(IdOf(1, 5), kFailed),
       .b = Answered(IdOf(2, 5), kFailed),
       .same = false},
      {.name = "no 128-bit identity: the volume and the index",
       .a = Answered(kFailed, IndexOf(1, 9)),
       .b = Answered(kFailed, IndexOf(1, 9)),
       .same = true},
      {.name = "one side without a 128-bit identity: the volume and the index",
       .a = Answered(IdOf(1, 5), IndexOf(1, 9)),
       .b = Answered(kFailed, IndexOf(1, 9)),
       .same = true},
      {.name = "the same index on another volume",
       .a = Answered(kFailed, IndexOf(1, 9)),
       .b = Answered(kFailed, IndexOf(2, 9)),
       .same = false},
      {.name = "index 0 for both, as a drive that reports no index",
       .a = Answered(kFailed, IndexOf(1, 0)),
       .b = Answered(kFailed, IndexOf(1, 0)),
       .same = false},
      {.name = "128-bit ids of zeros and index 0",
       .a = Answered(zeros, IndexOf(1, 0)),
       .b = Answered(zeros, IndexOf(1, 0)),
       .same = false},
      {.name = "128-bit ids of zeros: the indexes decide",
       .a = Answered(zeros, IndexOf(1, 9)),
       .b = Answered(zeros, IndexOf(1, 9)),
       .same = true},
      {.name = "every query failed",
       .a = Answered(kFailed, kFailed),
       .b = Answered(kFailed, kFailed),
       .same = false},
      {.name = "one side's queries failed",
       .a = Answered(kFailed, kFailed),
       .b = Answered(IdOf(1, 5), IndexOf(1, 9)),
       .same = false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SameFile(row.a, row.b), row.same);
    // The order of the two files must not matter, above all in the rows where one side lacks an
    // answer.
    EXPECT_EQ(SameFile(row.b, row.a), row.same);
  }
}

TEST(TargetIsASource, AFileTheOpenCreatedIsNeverASource) {
  const FileIdentity source = Answered(IdOf(1, 5), IndexOf(1, 9));
  const FileIdentity other = Answered(IdOf(1, 6), IndexOf(1, 10));
  // The source stands second, so the search has to go on past a first entry that does not match.
  const std::vector<FileIdentity> sources = {other, source};
  // The first argument tells whether the open created the file. The same identity is a source when
  // it is false and none when it is true.
  EXPECT_TRUE(TargetIsASource(false, source, sources));
  EXPECT_FALSE(TargetIsASource(true, source, sources));  // it did not exist when they were read
  // Id 7 is not in the list, and the missing index must not turn that into a match.
  EXPECT_FALSE(TargetIsASource(false, Answered(IdOf(1, 7), std::nullopt), sources));
  EXPECT_FALSE(TargetIsASource(false, source, {}));
  // A drive that reports index 0 for every file: no target looks like the source.
  const FileIdentity no_index = Answered(std::nullopt, IndexOf(1, 0));
  const std::vector<FileIdentity> sources_without_index = {no_index};
  EXPECT_FALSE(TargetIsASource(false, no_index, sources_without_index));
}

// A new target beside a source that was read: written, not refused.
TEST_F(HostFileSystemTest, ANewTargetBesideTheSourceIsWritten) {
  // Unlike the test where "prog.tb" already exists, this open has to create its target.
  HostFiles host({"prog.bas"});
  EXPECT_EQ(FirstLine(host.Name("PROG.BAS")), "prog.bas");
  files_.OpenFile("O", 1, host.Name("PROG.TB"));
  files_.WriteLine(1, "NEW");
  files_.CloseFile(1);
  EXPECT_EQ(host.folder().Read("PROG.TB"), "NEW\r\n");
}

TEST(HostSpelling, TypedBytesAreCodePage437InUtf16) {
  struct Case {
    std::string typed;
    std::wstring spelt;
  };
  // Each typed byte becomes one UTF-16 unit: 0x80 gives U+00C7, while ASCII keeps its value. Byte
  // 0xFD is the superscript 2, which is why "COM\xFD" counts as a device name in the table of open
  // failures.
  const Case cases[] = {
      {"C:\\QB\\GAME.BAS", L"C:\\QB\\GAME.BAS"},
      {"\x80\x81\x9A.BAS", L"\u00C7\u00FC\u00DC.BAS"},
      {"\xE1\xFD", L"\u00DF\u00B2"},
      {"\xB0\xDB", L"\u2591\u2588"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(HostSpelling(row.typed), row.spelt);
  }
}
#endif

}  // namespace
}  // namespace qbconv
