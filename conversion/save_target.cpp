#include "conversion/save_target.h"

#include "conversion/error_places.h"
#include "conversion/literal_texts.h"
#include "conversion/phases.h"

namespace qbconv {

void FormTargetName(RunState& run) {
  MarkPlace(ErrorPlace::kFormingTheTargetName);
  TextValue base = Substring(run.pool, run.source_name, 1, TextLength(run.source_name) - 3);
  AssignText(run.target_name, Concatenate(run.pool, base, literals::kTargetEnding));
}

void WriteTarget(RunState& run) {
  MarkPlace(ErrorPlace::kWritingALineOfTheTarget);
  run.files.WriteLines(kRunFileNumber, run.line_store, 1, run.line_count);
}

void SaveTarget(RunState& run) {
  run.phase = RunPhase::kSaving;
  MarkPlace(ErrorPlace::kClosingTheSource);
  run.files.CloseFile(kRunFileNumber);
  // A name of fewer than three characters raises error 5 here, outside the changing phase,
  // so the run ends with its report before anything is announced or written.
  FormTargetName(run);
  MarkPlace(ErrorPlace::kAnnouncingSaving);
  run.console.PrintText(literals::kSaving);
  run.console.NewLine();
  MarkPlace(ErrorPlace::kCreatingTheTarget);
  run.files.OpenFile(literals::kOutputMode, kRunFileNumber, run.target_name);
  WriteTarget(run);
}

}  // namespace qbconv
