// Sequential text files opened by number, read and written a line at a time by the DOS
// text-file rules. The host file system is reached through the FileSystem interface, so that
// tests can run on an in-memory stand-in.
#pragma once

#include <string_view>

#include "services/text_value.h"

namespace qbconv {

class FileSystem;

// The open files of a run, in the order they were opened.
class FileTable {
 public:
  FileTable(TextPool& pool, FileSystem& file_system);
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Opens `name` as `file_number` in `mode` ("I" input, "O" output); errors 54, 64, 55, 14, 53...
  void OpenFile(std::string_view mode, int file_number, std::string_view name,
                int record_length = 128);
  // The next line of an input file, without its line end (errors 52, 54, 62, 14).
  TextValue ReadLine(int file_number);
  // -1 when no data byte remains to be read, 0 otherwise (errors 52, 54).
  int AtEndOfFile(int file_number);
  // Writes `text` and CR LF to an output file (errors 52, 54, 61).
  void WriteLine(int file_number, std::string_view text);
  // Closes `file_number`; a number that is not open is accepted.
  void CloseFile(int file_number);
  // Closes every open file in the order of opening, ignoring errors.
  void CloseAllFiles();
};

}  // namespace qbconv
