#include "conversion/save_target.h"

#include "conversion/literal_texts.h"
#include "conversion/phases.h"

namespace qbconv {

void FormTargetName(RunState& run) {
  TextValue base = Substring(run.pool, run.source_name, 1, TextLength(run.source_name) - 3);
  AssignText(run.target_name, Concatenate(run.pool, base, literals::kTargetEnding));
}

void WriteTarget(RunState& run) {
  const int last_line = run.line_count;
  for (int index = 1; index <= last_line; ++index) {
    run.files.WriteLine(kRunFileNumber, run.line_store.Element(index));
  }
}

void SaveTarget(RunState& run) {
  run.phase = RunPhase::kSaving;
  run.files.CloseFile(kRunFileNumber);
  // A name of fewer than three characters raises error 5 here, outside the changing phase,
  // so the run ends with its report before anything is announced or written.
  FormTargetName(run);
  run.console.PrintText(literals::kSaving);
  run.console.NewLine();
  run.files.OpenFile(literals::kOutputMode, kRunFileNumber, run.target_name);
  WriteTarget(run);
}

}  // namespace qbconv
