// Telling the one-line report of an error that ended a run apart from the rest of what the
// run showed, for the tests and the fuzz targets alike.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace qbconv::testing {

// The error number and the place that a report names.
struct ReportedError {
  int number = 0;
  int place = 0;
  bool operator==(const ReportedError&) const = default;
};

// Shows a reported error in failure messages as "error N at M".
inline void PrintTo(const ReportedError& report, std::ostream* out) {
  *out << "error " << report.number << " at " << report.place;
}

namespace report_detail {

// Takes the digits of a whole number in list form (no leading zero) off the front of `text`.
inline std::optional<int> TakeNumber(std::string_view& text) {
  size_t digits = 0;
  while (digits < text.size() && digits < 9 && text[digits] >= '0' && text[digits] <= '9') {
    ++digits;
  }
  if (digits == 0 || (digits > 1 && text[0] == '0')) return std::nullopt;
  int value = 0;
  for (char digit : text.substr(0, digits)) value = value * 10 + (digit - '0');
  text.remove_prefix(digits);
  return value;
}

// Takes `part` off the front of `text`; false when `text` does not begin with it.
inline bool TakePart(std::string_view& text, std::string_view part) {
  if (!text.starts_with(part)) return false;
  text.remove_prefix(part.size());
  return true;
}

}  // namespace report_detail

// The error that `row` reports when the row is exactly "Error n  at pgm-ctr: m " (both
// numbers in list form, n below 256); nothing for any other row.
inline std::optional<ReportedError> ErrorReportOf(std::string_view row) {
  using report_detail::TakeNumber;
  using report_detail::TakePart;
  if (!TakePart(row, "Error ")) return std::nullopt;
  const std::optional<int> number = TakeNumber(row);
  if (!number || *number > 255 || !TakePart(row, "  at pgm-ctr: ")) return std::nullopt;
  const std::optional<int> place = TakeNumber(row);
  if (!place || row != " ") return std::nullopt;
  return ReportedError{*number, *place};
}

// The error whose report ends `output`, a run's transcript: its last line, after the last
// line end and with no line end of its own, is the report. Nothing when it is not.
inline std::optional<ReportedError> FinalErrorReport(std::string_view output) {
  const size_t last_line_end = output.rfind('\n');
  if (last_line_end == std::string_view::npos) return std::nullopt;
  return ErrorReportOf(output.substr(last_line_end + 1));
}

}  // namespace qbconv::testing
