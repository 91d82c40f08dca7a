// Faults met by the built qbconv.exe on a Windows host: sources that cannot be opened, device
// names, a target that is the source through a link or that another program holds, a drive
// that does not exist. In every case the run ends with exit status 0 through its one-line
// report, and the source file is left as it was.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/process.h"

namespace qbconv::testing {
namespace {

constexpr std::string_view kCompletion = "ALL DONE FILE IS SAVED WITH EXTENSION .TB";
constexpr std::string_view kSource =
    "DECLARE SUB Box ()\r\nSCREEN 13\r\nCALL Box\r\nSUB Box\r\n  DIM SHARED X\r\nEND SUB\r\n";
constexpr std::string_view kConverted =
    "DECLARE = Box\r\nSCREEN 7\r\nGOSUB Box\r\nBox:\r\n  DIM X\r\nRETURN\r\n";

// The report line of error `number`, without the place number that follows it.
std::string ReportOf(int number) {
  return "Error " + std::to_string(number) + "  at pgm-ctr: ";
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The first drive letter the host does not have, with its colon.
std::string MissingDrive() {
  const DWORD drives = GetLogicalDrives();
  for (char letter = 'D'; letter <= 'Y'; ++letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) return std::string(1, letter) + ":";
  }
  return "";
}

class WindowsFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { folder.Write("PROG.BAS", kSource); }

  ProcessResult Run(std::string_view typed) { return RunQbconv(typed, folder.path()); }

  // The run ended through its report of error `number`, with exit status 0, and the source
  // is as it was.
  void ExpectFailedWith(const ProcessResult& result, int number) {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(Contains(result.output, ReportOf(number))) << result.output;
    EXPECT_FALSE(Contains(result.output, kCompletion)) << result.output;
    EXPECT_EQ(folder.Read("PROG.BAS"), kSource);
  }

  TemporaryFolder folder;
};

TEST_F(WindowsFaultTest, SourcesThatCannotBeOpenedReportTheirError) {
  std::filesystem::create_directory(std::filesystem::path(folder.File("DIR.BAS")));
  folder.Write("EMPTY.BAS", "");
  folder.Write("CTRLZ.BAS",
               "\x1a"
               "CALL X\r\n");
  folder.Write("AB", "CALL X\r\n");
  const std::string missing_drive = MissingDrive();
  ASSERT_FALSE(missing_drive.empty());
  struct Case {
    std::string typed;
    int error;
  };
  const Case cases[] = {
      {"DIR.BAS\n", 75},                     // a folder is no source
      {"MISSING.BAS\n", 53},                 // no such file
      {"NOWHERE\\PROG.BAS\n", 76},           // no such folder
      {missing_drive + "\\PROG.BAS\n", 53},  // no such drive
      {"\n", 64},                            // no name at all
      {"CON\n", 64},                         // devices are no sources: never read from
      {"nul.bas\n", 64},                     // nor with an extension
      {"COM1:\n", 64},                       // nor with a colon
      {"\\\\.\\pipe\\qbconv\n", 64},         // nor in the device namespace
      {"EMPTY.BAS\n", 62},                   // nothing to read
      {"CTRLZ.BAS\n", 62},                   // the data ends at once
      {"AB\n", 5},                           // no target name can be formed
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.typed);
    const ProcessResult result = Run(row.typed);
    ExpectFailedWith(result, row.error);
    EXPECT_FALSE(Contains(result.output, "SAVING")) << result.output;
  }
}

TEST_F(WindowsFaultTest, ATargetThatIsTheSourceThroughALinkIsRefusedWithError75) {
  ASSERT_TRUE(CreateHardLinkW(std::filesystem::path(folder.File("PROG.TB")).c_str(),
                              std::filesystem::path(folder.File("PROG.BAS")).c_str(), nullptr));
  const ProcessResult result = Run("PROG.BAS\n");
  ExpectFailedWith(result, 75);
  EXPECT_TRUE(Contains(result.output, "SAVING\n")) << result.output;
}

TEST_F(WindowsFaultTest, ATargetHeldByAnotherProgramReportsError75) {
  folder.Write("PROG.TB", "HELD\r\n");
  HANDLE holder = CreateFileW(std::filesystem::path(folder.File("PROG.TB")).c_str(),
                              GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const ProcessResult result = Run("PROG.BAS\n");
  CloseHandle(holder);
  ExpectFailedWith(result, 75);
  EXPECT_EQ(folder.Read("PROG.TB"), "HELD\r\n");
}

TEST_F(WindowsFaultTest, AFullPathWithADriveLetterTypedInLowerCaseConverts) {
  // The folder's own path holds the drive letter: C:\...\PROG.BAS typed as c:\...\prog.bas.
  std::string typed = folder.File("prog.bas");
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const ProcessResult result = RunQbconv(typed + "\n", "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(Contains(result.output, kCompletion)) << result.output;
  EXPECT_EQ(folder.Read("PROG.TB"), kConverted);
  EXPECT_EQ(folder.Read("PROG.BAS"), kSource);
}

}  // namespace
}  // namespace qbconv::testing
