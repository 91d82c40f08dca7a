/*
 * Checks how a run saves its stored lines: the target name is formed from the source name, the
 * source is closed, and each line is written with CR LF. The fixture supplies the file system and
 * console, so the tests can look at bytes, open handles, names asked for and screen rows.
 * SaveTarget leaves the target open, and the tests close the files before they read its bytes.
 */
#include "conversion/save_target.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "conversion/phases.h"
#include "tests/support/run_fixture.h"

namespace qbconv {
namespace {

using testing::ArmedTrapTest;
using testing::RunFixture;

class SaveTargetTest : public ArmedTrapTest {
 protected:
  // A run whose source `name` holds `bytes` and is open as file 1, as after loading.
  void OpenSource(const std::string& name, const std::string& bytes) {
    std::string dos_name = name;
    // The file is added in upper case while the run keeps the typed name: game.bas is added as
    // GAME.BAS. The cast to unsigned char is needed because toupper is undefined for negative
    // values other than EOF.
    for (char& c : dos_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fixture_.file_system.AddFile(dos_name, bytes);
    AssignText(fixture_.pool, fixture_.run.source_name, name);
    fixture_.files.OpenFile(literals::kInputMode, kRunFileNumber, name);
  }

  // The bytes of file `name` once every file is closed, as at the end of a run.
  std::string FinishedFile(const std::string& name) {
    fixture_.files.CloseAllFiles();
    const std::string* bytes = fixture_.file_system.FileBytes(name);
    // A missing file yields a text unlike the expected contents, so the comparison fails with the
    // name in its message instead of reading through a null pointer.
    return bytes == nullptr ? "(no file " + name + ")" : *bytes;
  }

  RunFixture fixture_;
};

TEST_F(SaveTargetTest, TheTargetNameLosesTheLastThreeCharactersAndGainsTB) {
  struct NameCase {
    std::string source;
    std::string target;
  };
  // The three characters go whatever they are: PROG.BAS keeps its dot, PROG loses ROG and becomes
  // PTB, and ABC loses everything, leaving TB.
  const std::vector<NameCase> cases = {
      {"PROG.BAS", "PROG.TB"}, {"C:\\QB\\GAME.BAS", "C:\\QB\\GAME.TB"},
      {"prog.bas", "prog.TB"}, {"PROG", "PTB"},
      {"PROG.BA", "PROGTB"},   {"ABC", "TB"},
  };
  for (const NameCase& name : cases) {
    SCOPED_TRACE("source name " + name.source);
    RunFixture fixture;
    AssignText(fixture.pool, fixture.run.source_name, name.source);
    FormTargetName(fixture.run);
    EXPECT_EQ(std::string(fixture.run.target_name.View()), name.target);
  }
}

TEST_F(SaveTargetTest, ANameShorterThanThreeCharactersRaisesFiveBeforeSaving) {
  for (std::string name : {"AB", "A"}) {
    SCOPED_TRACE("source name " + name);
    RunFixture fixture;
    fixture.file_system.AddFile(name, "CALL X\r\n");
    AssignText(fixture.pool, fixture.run.source_name, name);
    fixture.files.OpenFile(literals::kInputMode, kRunFileNumber, name);
    fixture.StoreLines({"GOSUB X"});
    // Two characters are one too few to drop three, so forming the name fails with error 5 before
    // a target is opened.
    EXPECT_EQ(testing::ErrorOf([&] { SaveTarget(fixture.run); }), 5);
    EXPECT_EQ(fixture.file_system.OpenHandleCount(), 0) << "the source is closed first";
    EXPECT_EQ(fixture.file_system.AskedNames().size(), 1u) << "nothing but the source was opened";
    EXPECT_EQ(testing::RowText(fixture.console.Screen(), 1), "") << "SAVING is not printed";
  }
}

TEST_F(SaveTargetTest, EveryStoredLineIsWrittenWithCrLfAndTheTargetStaysOpen) {
  OpenSource("PROG.BAS", "irrelevant\r\n");
  fixture_.StoreLines({"Draw:", "", "  GOSUB Draw", "RETURN"});
  SaveTarget(fixture_.run);
  EXPECT_EQ(fixture_.run.phase, RunPhase::kSaving);
  EXPECT_EQ(testing::RowText(fixture_.console.Screen(), 1), "SAVING");
  EXPECT_EQ(testing::RowText(fixture_.console.Screen(), 2), "");
  EXPECT_EQ(fixture_.file_system.OpenHandleCount(), 1) << "only the target is open";
  // The empty stored line becomes a bare CR LF, and the last line is terminated like the others.
  EXPECT_EQ(FinishedFile("PROG.TB"), "Draw:\r\n\r\n  GOSUB Draw\r\nRETURN\r\n");
  EXPECT_EQ(*fixture_.file_system.FileBytes("PROG.BAS"), "irrelevant\r\n");
}

TEST_F(SaveTargetTest, AnExistingTargetIsReplaced) {
  // Longer than the new contents, so that writing over it without cutting it off would leave a
  // visible tail.
  fixture_.file_system.AddFile("PROG.TB", "AN OLDER AND MUCH LONGER TARGET\r\nWITH TWO LINES\r\n");
  OpenSource("PROG.BAS", "X\r\n");
  fixture_.StoreLines({"X"});
  SaveTarget(fixture_.run);
  EXPECT_EQ(FinishedFile("PROG.TB"), "X\r\n");
}

TEST_F(SaveTargetTest, TheTypedCaseStaysAndTheFileSystemSeesUpperCase) {
  OpenSource("game.bas", "SUB A\r\n");
  fixture_.StoreLines({"A:"});
  SaveTarget(fixture_.run);
  ASSERT_EQ(fixture_.file_system.AskedNames().size(), 2u);
  // Entry 0 is the source that OpenSource opened, entry 1 the target: the typed part keeps its
  // case and the added TB is upper case.
  EXPECT_EQ(fixture_.file_system.AskedNames()[1].first, "game.TB");
  EXPECT_EQ(FinishedFile("GAME.TB"), "A:\r\n");
}

TEST_F(SaveTargetTest, LoadedRewrittenAndSavedTheTargetHasOneTerminatedLinePerSourceLine) {
  struct SourceCase {
    std::string source;
    std::string target;
  };
  // The second source ends without CR LF and its target gains one; the third is a single empty
  // line and stays one.
  const std::vector<SourceCase> cases = {
      {"CALL A\r\n\r\nSUB A\r\nEND SUB\r\n", "GOSUB A\r\n\r\nA:\r\nRETURN\r\n"},
      {"SCREEN 13\r\nCALL A", "SCREEN 7\r\nGOSUB A\r\n"},
      {"\r\n", "\r\n"},
  };
  for (const SourceCase& file : cases) {
    SCOPED_TRACE("source \"" + file.source + "\"");
    RunFixture fixture;
    fixture.file_system.AddFile("PROG.BAS", file.source);
    AssignText(fixture.pool, fixture.run.source_name, "PROG.BAS");
    // The steps share the run: loading fills the lines, rewriting changes them in place, and
    // saving writes them out.
    LoadSource(fixture.run);
    RewriteLines(fixture.run);
    SaveTarget(fixture.run);
    fixture.files.CloseAllFiles();
    const std::string* target = fixture.file_system.FileBytes("PROG.TB");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(*target, file.target);
  }
}

}  // namespace
}  // namespace qbconv
