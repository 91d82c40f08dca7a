// The top of the tool: one run from the start of the console to its end.
#pragma once

namespace qbconv {

class ConsoleDevice;
class FileSystem;

// Performs the whole run on `device` and `file_system`; returns the exit status (always 0).
int RunConversion(ConsoleDevice& device, FileSystem& file_system);

}  // namespace qbconv
