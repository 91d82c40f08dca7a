// The version resource of the built qbconv.exe, which Explorer's Details tab and installers
// read: the product's name, version and description are the build's own (project() in
// CMakeLists.txt), as strings and as the fixed version numbers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace qbconv::testing {
namespace {

// An ASCII text as the host's wide string.
std::wstring Widened(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// The path of the built tool as the host's wide string (the path is ASCII).
std::wstring ToolPath() {
  return Widened(QBCONV_BINARY);
}

// The version resource of the file at `path`; empty when it has none.
std::vector<unsigned char> VersionResource(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<unsigned char> data(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data())) data.clear();
  return data;
}

// The string `name` of the resource's first language, or "(none)" when it is not there.
std::wstring StringValue(std::vector<unsigned char>& data, const std::wstring& name) {
  struct Translation {
    WORD language;
    WORD code_page;
  };
  void* found = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &found, &length) ||
      length < sizeof(Translation)) {
    return L"(none)";
  }
  const Translation* translation = static_cast<const Translation*>(found);
  wchar_t block[40];
  std::swprintf(block, 40, L"\\StringFileInfo\\%04x%04x\\", translation->language,
                translation->code_page);
  if (!VerQueryValueW(data.data(), (block + name).c_str(), &found, &length) || length == 0) {
    return L"(none)";
  }
  return static_cast<const wchar_t*>(found);
}

TEST(VersionResource, NamesTheProductItsVersionAndItsDescription) {
  std::vector<unsigned char> data = VersionResource(ToolPath());
  ASSERT_FALSE(data.empty()) << "qbconv.exe has no version resource";
  struct Row {
    std::string name;
    std::string expected;
  };
  const Row rows[] = {
      {.name = "ProductName", .expected = "qbconv"},
      {.name = "ProductVersion", .expected = QBCONV_EXPECTED_VERSION},
      {.name = "FileVersion", .expected = QBCONV_EXPECTED_VERSION},
      {.name = "FileDescription", .expected = QBCONV_EXPECTED_DESCRIPTION},
      {.name = "OriginalFilename", .expected = "qbconv.exe"},
      {.name = "CompanyName", .expected = "the qbconv developers"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(StringValue(data, Widened(row.name)), Widened(row.expected))
        << "the string " << row.name;
  }
}

TEST(VersionResource, TheFixedNumbersAreTheVersionsParts) {
  std::vector<unsigned char> data = VersionResource(ToolPath());
  ASSERT_FALSE(data.empty()) << "qbconv.exe has no version resource";
  void* found = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", &found, &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(found);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), QBCONV_EXPECTED_MAJOR);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), QBCONV_EXPECTED_MINOR);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), QBCONV_EXPECTED_PATCH);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace
}  // namespace qbconv::testing
