// What a run shows on a stream, spelt out for the tests and the fuzz targets alike: the
// dialogue up to a phase, the report's count lines, the whole transcript of a clean run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/run_state.h"

namespace qbconv::testing {

// The last phase message a run printed.
enum class Reached { kPrompt, kLoading, kChanging, kSaving };

// The dialogue of a run from its start through the message of `reached`, each line ended:
// the two opening lines, the prompt with `typed` echoed (its first line), the phases.
inline std::string DialogueThrough(std::string_view typed, Reached reached) {
  std::string dialogue = "\n\nENTER QB FILE TO BE CONVERTED ? ";
  dialogue += typed.substr(0, typed.find('\n'));
  dialogue += "\n";
  if (reached >= Reached::kLoading) dialogue += "\nLOADING\n";
  if (reached >= Reached::kChanging) dialogue += "CHANGING\n";
  if (reached >= Reached::kSaving) dialogue += "SAVING\n";
  return dialogue;
}

// The report's six count lines for `counts`, in their printed order, without line ends.
inline std::vector<std::string> CountLines(const CaseCounters& counts) {
  auto line = [](int count, std::string_view text) {
    std::string shown(" ");
    shown += std::to_string(count);
    shown += ' ';
    shown += text;
    return shown;
  };
  return {
      line(counts.declare_cases, " CASES OF 'DECLARE SUB/FUNCTION CHANGED"),
      line(counts.call_cases, " CASES OF 'CALL SUBROUTINE CHANGED TO GOSUB"),
      line(counts.screen_cases, " CASES OF 'VGA SCREEN MODE CHANGED TO EGA"),
      line(counts.sub_cases, " CASES OF 'SUBROUTINES CHANGED TO LINES"),
      line(counts.end_sub_cases, " CASES OF 'END SUB CHANGED TO RETURN"),
      line(counts.shared_cases, " CASES OF 'SHARED REMOVED"),
  };
}

// The whole dialogue of a run that meets no error, `typed` at the prompt and `counts` found.
inline std::string CleanTranscript(std::string_view typed, const CaseCounters& counts) {
  std::string transcript = DialogueThrough(typed, Reached::kSaving);
  transcript += "\nALL DONE FILE IS SAVED WITH EXTENSION .TB\n\n\n";
  for (const std::string& line : CountLines(counts)) transcript += line + "\n";
  return transcript +
         "\n"
         "NOTE :: THIS PROGRAM DOESNT CHANGE SHORTHAND QB COMMANDS ALSO THE\n"
         "CHANGED VERSION SOMETIMES DOESNT RUN ESP. IF WRITTEN IN VGA \n"
         "\n"
         "\n"
         "\n"
         "QBCONV - WRITTEN AND MADE BY THE QBCONV DEVELOPERS\n";
}

}  // namespace qbconv::testing
