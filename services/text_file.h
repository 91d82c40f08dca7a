// Sequential text files opened by number, read and written a line at a time by the DOS
// text-file rules. The host file system is reached through the FileSystem interface, so that
// tests can run on an in-memory stand-in.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "services/text_value.h"

namespace qbconv {

class FileSystem;

// The open files of a run, in the order they were opened.
class FileTable {
 public:
  // A table with no file open; records take room from `pool`, files come from `file_system`.
  FileTable(TextPool& pool, FileSystem& file_system);
  // Closes whatever is still open.
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Opens `name` as `file_number` in `mode` ("I" input, "O" output); errors 54, 64, 55, 14, 53...
  void OpenFile(std::string_view mode, int file_number, std::string_view name,
                int record_length = 128);
  // The next line of an input file, without its line end (errors 52, 54, 62, 14).
  TextValue ReadLine(int file_number);
  // Reads the next line of an input file and drops it: ReadLine without keeping the value,
  // with the same errors (the pool must have room for the line's copy).
  void SkipLine(int file_number);
  // SkipLine of up to `most` lines of an input file, each followed by AtEndOfFile, taken in
  // one go: only lines that lie whole in the bytes fetched already, each with a data byte
  // after it, while the pool has room for any line's copy, so that none of these calls could
  // fail or answer -1. Returns how many were skipped; the rest is left to SkipLine (errors
  // 52, 54).
  int SkipLinesInBlock(int file_number, int most);
  // ReadLine of lines into the elements `first` to `last` of `lines` in turn, each followed
  // by AtEndOfFile, taken in one go as SkipLinesInBlock takes them, while the pool has room
  // for each line's copy. Returns how many were read (errors 52, 54).
  int ReadLinesInBlock(int file_number, TextArray& lines, int first, int last);
  // -1 when no data byte remains to be read, 0 otherwise (errors 52, 54).
  int AtEndOfFile(int file_number);
  // Writes `text` and CR LF to an output file (errors 52, 54, 61).
  void WriteLine(int file_number, std::string_view text);
  // WriteLine of the elements `first` to `last` of `lines` in turn, the file looked up once
  // (nothing at all when `last` < `first`).
  void WriteLines(int file_number, const TextArray& lines, int first, int last);
  // Closes `file_number`; a number that is not open is accepted.
  void CloseFile(int file_number);
  // Closes every open file in the order of opening, ignoring errors.
  void CloseAllFiles();

  static constexpr int kMaxNameLength = 255;    // characters of a name that are used
  static constexpr int kMaxLineBytes = 255;     // bytes one ReadLine delivers at most
  static constexpr int kRecordBytes = 32;       // pool bytes of a file record itself
  static constexpr int kInputBlockBytes = 128;  // pool bytes of an input file's read block
  static constexpr int kOutputBlockBytes = 1;   // pool bytes of an output file's block
  static constexpr int kHostReadBytes = 16384;  // bytes asked of the host per read

 private:
  struct FileRecord;

  TextPool& pool_;
  FileSystem& file_system_;
  std::vector<std::unique_ptr<FileRecord>> records_;  // in the order of opening
  // The record found last, asked first: a run reads or writes one file line after line.
  FileRecord* recent_ = nullptr;
  // The read block of the input file closed last, for the next one: the source is read
  // twice, and storage the host has filled in once costs nothing the second time.
  std::unique_ptr<char[]> spare_block_;

  // Where the record of `file_number` stands in the table (the end when it is not open).
  std::vector<std::unique_ptr<FileRecord>>::iterator Position(int file_number);
  // The record of `file_number`, or nullptr when the number is not open.
  FileRecord* Find(int file_number);
  // The same, looked for in the table.
  FileRecord* FindInTable(int file_number);
  // Reads the next line of input file `file_number` and gives its bytes: where they lie in
  // the fetched block when the whole line does, else gathered into `line` (errors 52, 54,
  // 62). The bytes stay valid until the next operation on the file.
  std::string_view ReadLineInto(int file_number, char (&line)[kMaxLineBytes]);
  // A line that lies whole in the fetched block, ended there by a CR.
  struct LineInBlock {
    std::string_view text;  // the line's bytes, in the block
    size_t after = 0;       // where the byte after its CR and run of LF stands; 0 for no line
  };
  // Such a line at `next` of `block`, whose fetched bytes end at `end` (with a NUL there) and
  // whose data ends at `data_end`, beyond `next`; no line (`after` 0) when it is not one.
  // Written into its callers, which run for every line read.
  [[gnu::always_inline]] static inline LineInBlock LineAt(const char* block, size_t next,
                                                          size_t end, size_t data_end);
  // The next line of `record` if it is such a line, found and not taken; a line that is not
  // is read byte by byte.
  [[gnu::always_inline]] inline LineInBlock FindLineInBlock(const FileRecord& record) const;
  // The line FindLineInBlock finds, taken with its line end.
  [[gnu::always_inline]] inline std::optional<std::string_view> TakeLineInBlock(FileRecord& record);
  // Takes up to `most` lines as FindLineInBlock finds them, each with a data byte of the block
  // after it, so that taking it cannot fail and leaves the file with data to read, and each
  // that `fits`; hands each to `take` once taken. Returns how many were taken.
  template <typename Fits, typename Take>
  int TakeLinesBeforeData(FileRecord& record, int most, Fits fits, Take take);
  // The record of an open file in the mode the operation needs: input when `for_input`,
  // output otherwise (errors 52, 54).
  FileRecord& RecordFor(int file_number, bool for_input);
  // The next data byte without taking it; -1 at the end of data (Ctrl-Z or the noted length).
  int PeekByte(FileRecord& record);
  // Takes the byte that PeekByte showed.
  void TakeByte(FileRecord& record);
  // Takes the bytes of the fetched block, at most `most`, up to the first CR or Ctrl-Z into
  // `into`: none of them can end the line. Notes whether the last one taken is an LF; returns
  // how many were taken.
  size_t TakeDataRun(FileRecord& record, char* into, size_t most, bool& last_is_line_feed);
  // Takes every LF that directly follows a line-ending CR.
  void SkipLineFeeds(FileRecord& record);
  // Ends a line cut at 255 bytes: takes its CR line end if one follows at once.
  void EndCutLine(FileRecord& record, bool last_is_line_feed);
  // Writes `piece` to the output file of `record` in one host write (errors 61 and the
  // host's).
  void WritePiece(const FileRecord& record, std::string_view piece);
  // Keeps the read block of a record that is being closed for the next input file.
  void KeepBlock(FileRecord& record);
};

}  // namespace qbconv
