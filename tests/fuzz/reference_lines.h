// A plain reader of the DOS text-file rules, written apart from the tool's own reader so
// that the fuzz targets can hold the two against each other.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qbconv::fuzz {

constexpr char kCr = '\r';          // ends a line, unless it follows an LF
constexpr char kLf = '\n';          // skipped after a line-ending CR, data elsewhere
constexpr char kCtrlZ = 0x1A;       // the end of the data
constexpr size_t kLineLimit = 255;  // bytes one line holds at most

// The lines of `bytes` by the DOS rules: data ends at the first Ctrl-Z; a CR ends a line
// unless the byte collected last is LF, and the LF bytes right after an ending CR are
// skipped; one line holds at most 255 bytes. A line cut at 255 bytes goes on in the next
// line: a CR right after the cut ends it (and is not an empty line of its own), unless the
// cut line's last byte is LF, in which case that CR is data of the continuation.
inline std::vector<std::string> ReferenceLines(std::string_view bytes) {
  std::string_view data = bytes.substr(0, bytes.find(kCtrlZ));
  std::vector<std::string> lines;
  size_t position = 0;
  bool continues_after_line_feed = false;
  auto skip_line_feeds = [&] {
    while (position < data.size() && data[position] == kLf) ++position;
  };
  while (position < data.size()) {
    std::string line;
    bool last_is_line_feed = continues_after_line_feed;
    continues_after_line_feed = false;
    while (position < data.size()) {
      char byte = data[position++];
      if (byte == kCr && !last_is_line_feed) {
        skip_line_feeds();
        break;
      }
      line.push_back(byte);
      last_is_line_feed = byte == kLf;
      if (line.size() == kLineLimit) {
        if (position < data.size()) {
          if (last_is_line_feed) {
            continues_after_line_feed = true;
          } else if (data[position] == kCr) {
            ++position;
            skip_line_feeds();
          }
        }
        break;
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace qbconv::fuzz
