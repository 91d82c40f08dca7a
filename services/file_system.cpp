/*
 * Turns a run of lines into single Write calls, reporting how far it got.
 */
#include "services/file_system.h"

namespace qbconv {

LinesOutcome FileSystem::WriteLines(FileHandle handle, const LineSource& lines) {
  const int count = lines.Count();
  for (int index = 0; index < count; ++index) {
    for (std::string_view piece : {lines.Text(index), kLineEnd}) {
      if (piece.empty()) continue;
      const TransferOutcome written = Write(handle, piece);
      if (written.failure) return {index, written.failure, false};
      if (written.bytes < static_cast<int64_t>(piece.size())) return {index, std::nullopt, true};
    }
  }
  return LinesOutcome::Done(count);
}

}  // namespace qbconv
