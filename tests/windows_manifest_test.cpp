// The application manifest in qbconv.exe's resources, as the system reads it: it declares
// Windows 10 and later and names longer than 260 characters (longPathAware).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace qbconv {
namespace {

// The built program, as this host names it.
std::wstring ProgramPath() {
  return std::filesystem::path(QBCONV_BINARY).wstring();
}

// The system's activation context made from the manifest in the program's resources.
class ProgramManifest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ProgramPath();
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path_.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);  // CREATEPROCESS_MANIFEST_RESOURCE_ID
    context_ = CreateActCtxW(&request);
    ASSERT_NE(context_, INVALID_HANDLE_VALUE)
        << "the system made no activation context of the program's manifest, error "
        << GetLastError();
  }
  void TearDown() override {
    if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
  }

  std::wstring path_;
  HANDLE context_ = INVALID_HANDLE_VALUE;
};

TEST(ProgramResources, TheManifestIsResourceOneOfItsType) {
  HMODULE program = LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr) << GetLastError();
  HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no RT_MANIFEST resource 1";
  HGLOBAL loaded = LoadResource(program, found);
  ASSERT_NE(loaded, nullptr);
  const std::string text(static_cast<const char*>(LockResource(loaded)),
                         SizeofResource(program, found));
  EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
  EXPECT_NE(text.find("</assembly>"), std::string::npos) << text;
  FreeLibrary(program);
}

TEST_F(ProgramManifest, DeclaresWindows10AndLater) {
  // What the system found in the compatibility section: one entry per supportedOS.
  SIZE_T needed = 0;
  QueryActCtxW(0, context_, nullptr, CompatibilityInformationInActivationContext, nullptr, 0,
               &needed);
  ASSERT_GT(needed, sizeof(DWORD));
  std::vector<unsigned char> room(needed);
  ASSERT_TRUE(QueryActCtxW(0, context_, nullptr, CompatibilityInformationInActivationContext,
                           room.data(), room.size(), &needed))
      << GetLastError();
  // The elements are a GUID and a type, and on newer systems also the highest version tested,
  // so their size is the system's: the Windows 10 GUID is looked for where an element can
  // begin, followed by the type of an OS entry.
  constexpr GUID kWindows10 = {
      0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
  DWORD count = 0;
  std::memcpy(&count, room.data(), sizeof count);
  EXPECT_GE(count, 1u);
  bool windows_10 = false;
  for (size_t at = sizeof(DWORD); at + sizeof(GUID) + sizeof(DWORD) <= needed; at += 4) {
    GUID id{};
    DWORD type = 0;
    std::memcpy(&id, room.data() + at, sizeof id);
    std::memcpy(&type, room.data() + at + sizeof id, sizeof type);
    if (id == kWindows10 && type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) windows_10 = true;
  }
  EXPECT_TRUE(windows_10);
}

TEST_F(ProgramManifest, IsLongPathAware) {
  wchar_t value[16] = {};
  SIZE_T length = 0;
  ASSERT_TRUE(QueryActCtxSettingsW(0, context_,
                                   L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                   L"longPathAware", value, std::size(value), &length))
      << GetLastError();
  EXPECT_STREQ(value, L"true");
}

}  // namespace
}  // namespace qbconv
