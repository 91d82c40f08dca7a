#include "services/error_report.h"

#include "services/console.h"

namespace qbconv {

void WriteErrorReport(Console& console, int number, int location) {
  console.Screen().SetAttribute(7);
  console.NewLine();
  console.WriteChars("Error" + ListForm(number));
  console.WriteChars(" at pgm-ctr:" + ListForm(location));
}

}  // namespace qbconv
