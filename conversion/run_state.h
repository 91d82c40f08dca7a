// Everything a run holds from its start to its end. Every number starts at 0 and every
// text starts empty.
#pragma once

#include "services/console.h"
#include "services/text_file.h"
#include "services/text_value.h"

namespace qbconv {

// The file number the run uses for the source and then for the target; the only one it uses.
inline constexpr int kRunFileNumber = 1;

// The six counts of finds, one per rule.
struct CaseCounters {
  int declare_cases = 0;
  int call_cases = 0;
  int screen_cases = 0;
  int sub_cases = 0;
  int end_sub_cases = 0;
  int shared_cases = 0;
  bool operator==(const CaseCounters&) const = default;
};

// The phase the run is in; the trap treats error 5 differently while changing.
enum class RunPhase { kStarting, kLoading, kChanging, kSaving, kReporting };

// The state of one run and the services it works with.
struct RunState {
  RunState(TextPool& text_pool, Console& run_console, FileTable& file_table)
      : pool(text_pool), console(run_console), files(file_table), line_store(text_pool) {}

  TextPool& pool;
  Console& console;
  FileTable& files;

  RunPhase phase = RunPhase::kStarting;
  TextValue source_name;
  TextValue target_name;
  TextArray line_store;
  int line_count = 0;
  int current_line = 0;
  int scan_position = 0;
  TextValue work_line;
  TextValue scratch;
  CaseCounters counters;
};

}  // namespace qbconv
