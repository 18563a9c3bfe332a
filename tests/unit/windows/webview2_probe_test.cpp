// The runtime probe reads the registry place the gate names; a per-user key made here plays
// the installed runtime.
#include <gtest/gtest.h>

#include "shell_win/webview2_probe.h"
#include "unit/windows/win_test_support.h"

namespace mv::testing::win {
namespace {

// The tests write the registry value that the probe reads, then check its verdict and the wording
// of its detail. SetValue stores a folder path, and the last part of that path serves as the
// runtime's version. The key is the real one of the current user, so the tests share it and must
// not run side by side.
constexpr const wchar_t* kKey = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

class RuntimeProbe : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so one test's key does not pass for an installed runtime in
  // the next.
  void TearDown() override { ::RegDeleteKeyW(HKEY_CURRENT_USER, kKey); }
  void SetValue(const std::string& folder) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    // REG_SZ data is measured in bytes and includes the closing null, hence size() + 1 times
    // sizeof(wchar_t) below.
    const std::wstring v = W(folder);
    ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                     static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
  TempDir tmp;
};

TEST_F(RuntimeProbe, AbsentKeyIsNamedInTheDetail) {
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
  // False selects the current user's hive, as the HKCU in the detail shows.
  auto p = webview2::win::RuntimeAt(false, KEY_WOW64_64KEY);
  EXPECT_FALSE(p.ready);
  EXPECT_EQ(p.detail, "HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}: absent");
}

TEST_F(RuntimeProbe, OldVersionAndMissingDllAreRefused) {
  // Neither folder exists on disk. Version 80 is refused for its number, while version 120 gets
  // past that check and is refused for the missing DLL.
  SetValue(tmp.path() + "\\80.0.1.0");
  EXPECT_NE(webview2::win::RuntimeAt(false, KEY_WOW64_64KEY).detail.find(": version 80.0.1.0"), std::string::npos);
  SetValue(tmp.path() + "\\120.0.2210.91");
  EXPECT_TRUE(webview2::win::RuntimeAt(false, KEY_WOW64_64KEY).detail.starts_with("dll missing "));
}

TEST_F(RuntimeProbe, InstalledRuntimeIsReady) {
  const std::string folder = tmp.path() + "\\120.0.2210.91";
  ASSERT_TRUE(MakeFolder(folder));
  ASSERT_TRUE(MakeFolder(folder + "\\EBWebView"));
  ASSERT_TRUE(MakeFolder(folder + "\\EBWebView\\x64"));
  // Two bytes are enough: the probe needs the file to be there and does not load it.
  ASSERT_TRUE(PutFile(folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll", "MZ"));
  SetValue(folder);
  auto p = webview2::win::RuntimeReady();
  EXPECT_TRUE(p.ready) << p.detail;
  EXPECT_NE(p.detail.find("EmbeddedBrowserWebView.dll"), std::string::npos);
}

}  // namespace
}  // namespace mv::testing::win
