#include "conversion/save_target.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "conversion/phases.h"
#include "tests/support/conversion_fixture.h"

namespace qbconv {
namespace {

using testing::ArmedTrapTest;
using testing::RunBench;

class SaveTargetTest : public ArmedTrapTest {
 protected:
  // A run whose source `name` holds `bytes` and is open as file 1, as after loading.
  void OpenSource(const std::string& name, const std::string& bytes) {
    std::string dos_name = name;
    for (char& c : dos_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bench_.file_system.AddFile(dos_name, bytes);
    AssignText(bench_.pool, bench_.run.source_name, name);
    bench_.files.OpenFile(literals::kInputMode, kRunFileNumber, name);
  }

  // The bytes of file `name` once every file is closed, as at the end of a run.
  std::string FinishedFile(const std::string& name) {
    bench_.files.CloseAllFiles();
    const std::string* bytes = bench_.file_system.FileBytes(name);
    return bytes == nullptr ? "(no file " + name + ")" : *bytes;
  }

  RunBench bench_;
};

TEST_F(SaveTargetTest, TheTargetNameLosesTheLastThreeCharactersAndGainsTB) {
  struct NameCase {
    std::string source;
    std::string target;
  };
  const std::vector<NameCase> cases = {
      {"PROG.BAS", "PROG.TB"}, {"C:\\QB\\GAME.BAS", "C:\\QB\\GAME.TB"},
      {"prog.bas", "prog.TB"}, {"PROG", "PTB"},
      {"PROG.BA", "PROGTB"},   {"ABC", "TB"},
  };
  for (const NameCase& name : cases) {
    SCOPED_TRACE("source name " + name.source);
    RunBench bench;
    AssignText(bench.pool, bench.run.source_name, name.source);
    FormTargetName(bench.run);
    EXPECT_EQ(std::string(bench.run.target_name.View()), name.target);
  }
}

TEST_F(SaveTargetTest, ANameShorterThanThreeCharactersRaisesFiveBeforeSaving) {
  for (std::string name : {"AB", "A"}) {
    SCOPED_TRACE("source name " + name);
    RunBench bench;
    bench.file_system.AddFile(name, "CALL X\r\n");
    AssignText(bench.pool, bench.run.source_name, name);
    bench.files.OpenFile(literals::kInputMode, kRunFileNumber, name);
    bench.StoreLines({"GOSUB X"});
    EXPECT_EQ(ErrorRaisedBy([&] { SaveTarget(bench.run); }), 5);
    EXPECT_EQ(bench.file_system.OpenHandleCount(), 0) << "the source is closed first";
    EXPECT_EQ(bench.file_system.AskedNames().size(), 1u) << "nothing but the source was opened";
    EXPECT_EQ(bench.ScreenRow(1), "") << "SAVING is not printed";
  }
}

TEST_F(SaveTargetTest, EveryStoredLineIsWrittenWithCrLfAndTheTargetStaysOpen) {
  OpenSource("PROG.BAS", "irrelevant\r\n");
  bench_.StoreLines({"Draw:", "", "  GOSUB Draw", "RETURN"});
  SaveTarget(bench_.run);
  EXPECT_EQ(bench_.run.phase, RunPhase::kSaving);
  EXPECT_EQ(bench_.ScreenRow(1), "SAVING");
  EXPECT_EQ(bench_.ScreenRow(2), "");
  EXPECT_EQ(bench_.file_system.OpenHandleCount(), 1) << "only the target is open";
  EXPECT_EQ(FinishedFile("PROG.TB"), "Draw:\r\n\r\n  GOSUB Draw\r\nRETURN\r\n");
  EXPECT_EQ(*bench_.file_system.FileBytes("PROG.BAS"), "irrelevant\r\n");
}

TEST_F(SaveTargetTest, AnExistingTargetIsReplaced) {
  bench_.file_system.AddFile("PROG.TB", "AN OLDER AND MUCH LONGER TARGET\r\nWITH TWO LINES\r\n");
  OpenSource("PROG.BAS", "X\r\n");
  bench_.StoreLines({"X"});
  SaveTarget(bench_.run);
  EXPECT_EQ(FinishedFile("PROG.TB"), "X\r\n");
}

TEST_F(SaveTargetTest, TheTypedCaseStaysAndTheFileSystemSeesUpperCase) {
  OpenSource("game.bas", "SUB A\r\n");
  bench_.StoreLines({"A:"});
  SaveTarget(bench_.run);
  ASSERT_EQ(bench_.file_system.AskedNames().size(), 2u);
  EXPECT_EQ(bench_.file_system.AskedNames()[1].first, "game.TB");
  EXPECT_EQ(FinishedFile("GAME.TB"), "A:\r\n");
}

TEST_F(SaveTargetTest, LoadedRewrittenAndSavedTheTargetHasOneTerminatedLinePerSourceLine) {
  struct SourceCase {
    std::string source;
    std::string target;
  };
  const std::vector<SourceCase> cases = {
      {"CALL A\r\n\r\nSUB A\r\nEND SUB\r\n", "GOSUB A\r\n\r\nA:\r\nRETURN\r\n"},
      {"SCREEN 13\r\nCALL A", "SCREEN 7\r\nGOSUB A\r\n"},
      {"\r\n", "\r\n"},
  };
  for (const SourceCase& file : cases) {
    SCOPED_TRACE("source \"" + file.source + "\"");
    RunBench bench;
    bench.file_system.AddFile("PROG.BAS", file.source);
    AssignText(bench.pool, bench.run.source_name, "PROG.BAS");
    LoadSource(bench.run);
    RewriteLines(bench.run);
    SaveTarget(bench.run);
    bench.files.CloseAllFiles();
    const std::string* target = bench.file_system.FileBytes("PROG.TB");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(*target, file.target);
  }
}

}  // namespace
}  // namespace qbconv
