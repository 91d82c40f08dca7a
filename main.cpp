#include <unistd.h>

#include "conversion/run_conversion.h"
#if __has_include("services/host_file_system.h") && __has_include("services/stream_console.h")
#include "services/host_file_system.h"
#include "services/stream_console.h"
#define QBCONV_SERVICES_READY 1
#endif

int main() {
#ifdef QBCONV_SERVICES_READY
  qbconv::HostFileSystem file_system;
  qbconv::StreamConsole device;
  return qbconv::RunConversion(device, file_system);
#else
  return 0;
#endif
}
