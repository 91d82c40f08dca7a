#include "services/text_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "services/code_page_437.h"
#include "services/file_system.h"
#include "services/run_error.h"

namespace qbconv {

namespace {

constexpr int kEndOfData = -1;
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr unsigned char kCtrlZ = 0x1A;

enum class FileMode { kInput, kOutput };

// The mode its first letter names; a to z count as A to Z. Letters other than I and O are
// not served by this tool: they fail like an empty mode.
FileMode ModeFromText(std::string_view mode) {
  if (mode.empty()) RaiseError(ErrorCode::kBadFileMode);
  switch (mode.front()) {
    case 'I':
    case 'i':
      return FileMode::kInput;
    case 'O':
    case 'o':
      return FileMode::kOutput;
    default:
      RaiseError(ErrorCode::kBadFileMode);
  }
}

// Where the first CR of `from[0, searched)` stands, else `searched`. Bytes up to
// `from + readable` may be looked at. Written out rather than left to memchr: most lines are
// short, and the call costs more than the search.
[[gnu::always_inline]] inline size_t FindCarriageReturn(const char* from, size_t searched,
                                                        size_t readable) {
#if defined(__SSE2__)
  const __m128i carriage_returns = _mm_set1_epi8(kCarriageReturn);
  const auto returns_in = [&](size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, carriage_returns)));
  };
  // 32 bytes at a time: most lines end within the first 32.
  size_t at = 0;
  for (; at < searched && at + 32 <= readable; at += 32) {
    const uint32_t found = returns_in(at) | returns_in(at + 16) << 16;
    if (found != 0) return std::min(at + static_cast<size_t>(__builtin_ctz(found)), searched);
  }
  if (at >= searched) return searched;
  from += at;
  searched -= at;
#else
  const size_t at = 0;
  static_cast<void>(readable);
#endif
  const void* found = std::memchr(from, kCarriageReturn, searched);
  return found == nullptr ? at + searched
                          : at + static_cast<size_t>(static_cast<const char*>(found) - from);
}

[[noreturn]] void RaiseFailure(const FileFailure& failure) {
  RaiseError(*failure);
}

}  // namespace

// One open file. Its room in the text pool is held for as long as the record lives.
struct FileTable::FileRecord {
  FileRecord(TextPool& text_pool, int number, FileMode file_mode)
      : pool(text_pool),
        file_number(number),
        mode(file_mode),
        pool_bytes(kRecordBytes +
                   (file_mode == FileMode::kInput ? kInputBlockBytes : kOutputBlockBytes)),
        pool_offset(pool.Place(pool_bytes)) {}
  ~FileRecord() { pool.Release(pool_offset, pool_bytes); }
  FileRecord(const FileRecord&) = delete;
  FileRecord& operator=(const FileRecord&) = delete;

  TextPool& pool;
  int file_number;
  FileMode mode;
  int pool_bytes;
  uint32_t pool_offset;
  FileHandle handle = -1;

  // Input only.
  int64_t length = 0;   // the file's length as found at opening
  int64_t fetched = 0;  // bytes fetched from the host so far
  // Bytes fetched and not yet taken are [next, end); a NUL stands at end, so that a scan for
  // the end of a run of LF needs no bound.
  std::unique_ptr<char[]> block;
  size_t next = 0;
  size_t end = 0;
  size_t data_end = 0;          // where the fetched bytes' first Ctrl-Z stands, else end
  bool at_end_of_data = false;  // a Ctrl-Z or the end of the file has been met
  // The last ReadLine stopped at 255 bytes with an LF as its last byte and the line goes on:
  // a CR that follows is data of that line, not its end.
  bool continues_after_line_feed = false;
};

FileTable::FileTable(TextPool& pool, FileSystem& file_system)
    : pool_(pool), file_system_(file_system) {}

FileTable::~FileTable() {
  CloseAllFiles();
}

std::vector<std::unique_ptr<FileTable::FileRecord>>::iterator FileTable::Position(int file_number) {
  return std::find_if(records_.begin(), records_.end(),
                      [&](const auto& record) { return record->file_number == file_number; });
}

FileTable::FileRecord* FileTable::Find(int file_number) {
  if (recent_ != nullptr && recent_->file_number == file_number) return recent_;
  return FindInTable(file_number);
}

FileTable::FileRecord* FileTable::FindInTable(int file_number) {
  auto found = Position(file_number);
  if (found == records_.end()) return nullptr;
  recent_ = found->get();
  return recent_;
}

void FileTable::OpenFile(std::string_view mode, int file_number, std::string_view name,
                         int /*record_length*/) {
  FileMode file_mode = ModeFromText(mode);
  std::string_view typed = name.substr(0, std::min<size_t>(name.size(), kMaxNameLength));
  if (typed.empty()) RaiseError(ErrorCode::kBadFileName);
  std::string upper(typed);
  for (char& c : upper) c = AsciiUpper(c);
  if (Find(file_number) != nullptr) RaiseError(ErrorCode::kFileAlreadyOpen);

  auto record = std::make_unique<FileRecord>(pool_, file_number, file_mode);
  FileName file_name{typed, upper};
  OpenOutcome opened = file_mode == FileMode::kInput ? file_system_.OpenForReading(file_name)
                                                     : file_system_.Create(file_name);
  if (opened.failure) RaiseFailure(opened.failure);
  record->handle = opened.handle;
  if (file_mode == FileMode::kInput) {
    TransferOutcome length = file_system_.Length(opened.handle);
    if (length.failure) {
      file_system_.Close(opened.handle);
      RaiseFailure(length.failure);
    }
    record->length = length.bytes;
    // Not filled: only bytes fetched from the host, and the NUL after them, are looked at.
    record->block = spare_block_ != nullptr ? std::move(spare_block_)
                                            : std::unique_ptr<char[]>(new char[kHostReadBytes + 1]);
  }
  records_.push_back(std::move(record));
}

FileTable::FileRecord& FileTable::RecordFor(int file_number, bool for_input) {
  FileRecord* record = Find(file_number);
  if (record == nullptr) RaiseError(ErrorCode::kBadFileNumber);
  if (record->mode != (for_input ? FileMode::kInput : FileMode::kOutput)) {
    RaiseError(ErrorCode::kBadFileMode);
  }
  return *record;
}

int FileTable::PeekByte(FileRecord& record) {
  if (record.at_end_of_data) return kEndOfData;
  if (record.next == record.end) {
    int64_t left = record.length - record.fetched;
    if (left <= 0) {
      record.at_end_of_data = true;
      return kEndOfData;
    }
    size_t wanted = static_cast<size_t>(std::min<int64_t>(left, kHostReadBytes));
    TransferOutcome read = file_system_.Read(record.handle, {record.block.get(), wanted});
    if (read.failure) RaiseFailure(read.failure);
    if (read.bytes <= 0) {  // the file has become shorter since it was opened
      record.at_end_of_data = true;
      return kEndOfData;
    }
    record.fetched += read.bytes;
    record.next = 0;
    record.end = static_cast<size_t>(read.bytes);
    record.block[record.end] = '\0';  // ends any run of LF that reaches the block's end
    const void* ctrl_z = std::memchr(record.block.get(), kCtrlZ, record.end);
    record.data_end =
        ctrl_z == nullptr
            ? record.end
            : static_cast<size_t>(static_cast<const char*>(ctrl_z) - record.block.get());
  }
  auto byte = static_cast<unsigned char>(record.block[record.next]);
  if (byte == kCtrlZ) {
    record.at_end_of_data = true;
    return kEndOfData;
  }
  return byte;
}

void FileTable::TakeByte(FileRecord& record) {
  ++record.next;
}

size_t FileTable::TakeDataRun(FileRecord& record, char* into, size_t most,
                              bool& last_is_line_feed) {
  if (record.at_end_of_data || record.next >= record.data_end) return 0;
  const char* from = record.block.get() + record.next;
  size_t taken = std::min(record.data_end - record.next, most);
  if (const void* line_end = std::memchr(from, kCarriageReturn, taken)) {
    taken = static_cast<size_t>(static_cast<const char*>(line_end) - from);
  }
  if (taken == 0) return 0;
  std::memcpy(into, from, taken);
  record.next += taken;
  last_is_line_feed = from[taken - 1] == kLineFeed;
  return taken;
}

void FileTable::SkipLineFeeds(FileRecord& record) {
  while (PeekByte(record) == kLineFeed) TakeByte(record);
}

void FileTable::EndCutLine(FileRecord& record, bool last_is_line_feed) {
  int following = PeekByte(record);
  if (following == kEndOfData) return;
  if (last_is_line_feed) {
    record.continues_after_line_feed = true;
  } else if (following == kCarriageReturn) {
    TakeByte(record);
    SkipLineFeeds(record);
  }
}

FileTable::LineInBlock FileTable::LineAt(const char* block, size_t next, size_t end,
                                         size_t data_end) {
  const char* from = block + next;
  // A CR among the first 255 bytes before any Ctrl-Z, not right after an LF.
  const size_t searched = std::min<size_t>(data_end - next, kMaxLineBytes);
  const size_t length = FindCarriageReturn(from, searched, end - next);
  if (length == searched) return {};
  if (length != 0 && from[length - 1] == kLineFeed) return {};
  size_t after = next + length + 1;
  while (block[after] == kLineFeed) ++after;  // the NUL at the end stops the run
  return {std::string_view(from, length), after};
}

FileTable::LineInBlock FileTable::FindLineInBlock(const FileRecord& record) const {
  if (record.at_end_of_data || record.continues_after_line_feed || record.next >= record.data_end) {
    return {};
  }
  return LineAt(record.block.get(), record.next, record.end, record.data_end);
}

std::optional<std::string_view> FileTable::TakeLineInBlock(FileRecord& record) {
  const LineInBlock line = FindLineInBlock(record);
  if (line.after == 0) return std::nullopt;
  record.next = line.after;
  return line.text;
}

std::string_view FileTable::ReadLineInto(int file_number, char (&line)[kMaxLineBytes]) {
  FileRecord& record = RecordFor(file_number, /*for_input=*/true);
  // The usual line: its bytes, its CR and the run of LF after it all in the fetched block.
  // A run of LF that reaches the block's end goes on in the next block, which overwrites
  // this one, so the line is gathered first.
  if (std::optional<std::string_view> whole = TakeLineInBlock(record)) {
    if (record.next < record.end) return *whole;
    std::memcpy(line, whole->data(), whole->size());
    SkipLineFeeds(record);
    return {line, whole->size()};
  }
  bool last_is_line_feed = record.continues_after_line_feed;
  record.continues_after_line_feed = false;
  size_t length = 0;
  for (;;) {
    length += TakeDataRun(record, line + length, kMaxLineBytes - length, last_is_line_feed);
    if (length == kMaxLineBytes) {
      EndCutLine(record, last_is_line_feed);
      break;
    }
    // The usual line end, a CR and its run of LF, taken straight from the fetched block; a
    // run that reaches the block's end goes on through SkipLineFeeds.
    if (record.next < record.end && record.block[record.next] == kCarriageReturn &&
        !last_is_line_feed && !record.at_end_of_data) {
      ++record.next;
      while (record.next < record.end && record.block[record.next] == kLineFeed) ++record.next;
      if (record.next == record.end) SkipLineFeeds(record);
      break;
    }
    int byte = PeekByte(record);
    if (byte == kEndOfData) {
      if (length == 0) RaiseError(ErrorCode::kInputPastEnd);
      break;
    }
    TakeByte(record);
    if (byte == kCarriageReturn && !last_is_line_feed) {
      SkipLineFeeds(record);
      break;
    }
    line[length++] = static_cast<char>(byte);
    last_is_line_feed = byte == kLineFeed;
    if (length == kMaxLineBytes) {
      EndCutLine(record, last_is_line_feed);
      break;
    }
  }
  return {line, length};
}

TextValue FileTable::ReadLine(int file_number) {
  char line[kMaxLineBytes];
  return TextValue::Copy(pool_, ReadLineInto(file_number, line));
}

void FileTable::SkipLine(int file_number) {
  char line[kMaxLineBytes];
  const size_t length = ReadLineInto(file_number, line).size();
  // The room its copy would take and give back at once is still asked of the pool.
  if (length != 0) pool_.RequireRoom(static_cast<int>(length) + TextPool::kPieceOverhead);
}

template <typename Fits, typename Take>
int FileTable::TakeLinesBeforeData(FileRecord& record, int most, Fits fits, Take take) {
  // The lines FindLineInBlock finds, each with a data byte after it (the data's end, or the
  // block's, right after a line is left to the line by line path), the block's bounds held
  // in locals: nothing below changes them.
  if (record.at_end_of_data || record.continues_after_line_feed) return 0;
  const char* const block = record.block.get();
  const size_t end = record.end;
  const size_t data_end = record.data_end;
  int taken = 0;
  for (size_t next = record.next; taken < most && next < data_end; ++taken) {
    const LineInBlock line = LineAt(block, next, end, data_end);
    // (The run of LF stops at a Ctrl-Z, which is where the data ends.)
    if (line.after == 0 || line.after >= data_end) break;
    if (!fits(line.text)) break;
    record.next = next = line.after;
    take(line.text);
  }
  return taken;
}

int FileTable::SkipLinesInBlock(int file_number, int most) {
  FileRecord& record = RecordFor(file_number, /*for_input=*/true);
  if (!pool_.HasRoomFor(kMaxLineBytes + TextPool::kPieceOverhead)) return 0;
  return TakeLinesBeforeData(
      record, most, [](std::string_view) { return true; }, [](std::string_view) {});
}

int FileTable::ReadLinesInBlock(int file_number, TextArray& lines, int first, int last) {
  FileRecord& record = RecordFor(file_number, /*for_input=*/true);
  if (last < first) return 0;
  int index = first;
  return TakeLinesBeforeData(
      record, last - first + 1,
      // A line the pool has no room for is left to ReadLine, which fails with error 14.
      [&](std::string_view text) {
        return text.empty() || pool_.HasRoomFor(TextLength(text) + TextPool::kPieceOverhead);
      },
      [&](std::string_view text) { AssignText(lines, index++, TextValue::Copy(pool_, text)); });
}

int FileTable::AtEndOfFile(int file_number) {
  FileRecord& record = RecordFor(file_number, /*for_input=*/true);
  return PeekByte(record) == kEndOfData ? -1 : 0;
}

void FileTable::WritePiece(const FileRecord& record, std::string_view piece) {
  TransferOutcome written = file_system_.Write(record.handle, piece);
  if (written.failure) RaiseFailure(written.failure);
  if (written.bytes < static_cast<int64_t>(piece.size())) RaiseError(ErrorCode::kDiskFull);
}

void FileTable::WriteLine(int file_number, std::string_view text) {
  const FileRecord& record = RecordFor(file_number, /*for_input=*/false);
  if (!text.empty()) WritePiece(record, text);
  WritePiece(record, kLineEnd);
}

namespace {

// The elements `first` to `last` of a text array as lines to write.
class ElementLines final : public LineSource {
 public:
  ElementLines(const TextArray& lines, int first, int last)
      : lines_(lines), first_(first), count_(last - first + 1) {}
  int Count() const override { return count_; }
  std::string_view Text(int index) const override { return lines_.Element(first_ + index); }
  size_t Texts(int first, std::span<std::string_view> texts) const override {
    const size_t given = std::min(texts.size(), static_cast<size_t>(std::max(count_ - first, 0)));
    lines_.Elements(first_ + first, texts.first(given));
    return given;
  }

 private:
  const TextArray& lines_;
  int first_;
  int count_;
};

}  // namespace

void FileTable::WriteLines(int file_number, const TextArray& lines, int first, int last) {
  if (last < first) return;
  const FileRecord& record = RecordFor(file_number, /*for_input=*/false);
  const LinesOutcome written =
      file_system_.WriteLines(record.handle, ElementLines(lines, first, last));
  if (written.failure) RaiseFailure(written.failure);
  if (written.fell_short) RaiseError(ErrorCode::kDiskFull);
}

void FileTable::CloseFile(int file_number) {
  auto found = Position(file_number);
  if (found == records_.end()) return;
  std::unique_ptr<FileRecord> record = std::move(*found);
  records_.erase(found);
  if (recent_ == record.get()) recent_ = nullptr;
  KeepBlock(*record);
  FileHandle handle = record->handle;
  record.reset();  // the number is closed and its room given back, whatever the host says
  FileFailure failure = file_system_.Close(handle);
  if (failure) RaiseFailure(failure);
}

void FileTable::KeepBlock(FileRecord& record) {
  if (record.block != nullptr && spare_block_ == nullptr) spare_block_ = std::move(record.block);
}

void FileTable::CloseAllFiles() {
  std::vector<std::unique_ptr<FileRecord>> open = std::move(records_);
  records_.clear();
  recent_ = nullptr;
  for (auto& record : open) {
    KeepBlock(*record);
    FileHandle handle = record->handle;
    record.reset();
    file_system_.Close(handle);  // errors are ignored at the end of a run
  }
}

}  // namespace qbconv
