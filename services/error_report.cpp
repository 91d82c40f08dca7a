#include "services/error_report.h"

#include "services/console.h"

namespace qbconv {

void WriteErrorReport(Console& console, int number, int location) {
  console.Screen().SetAttribute(7);
  console.NewLine();
  // Built in place: the report may be written because the host has no memory left.
  console.WriteChars(ShortText().Append("Error").Append(ListForm(number).View()).View());
  console.WriteChars(ShortText().Append(" at pgm-ctr:").Append(ListForm(location).View()).View());
}

}  // namespace qbconv
