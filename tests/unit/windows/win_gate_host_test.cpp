// The gate's Windows host: the installer placed in the working folder is found (a folder of
// that name is not), and the note file takes whole lines in a folder with a Chinese name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell_win/win_gate_host.h"
#include "unit/windows/win_test_support.h"

namespace mv::testing::win {
namespace {

// Makes a folder the current one for a scope and puts the old one back, since the installer search
// looks in the current folder. That folder belongs to the whole process, so tests using this must
// not run on several threads. Declare it after the TempDir: it is then destroyed first, and
// Windows does not delete a folder that is still current.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& path) {
    ::GetCurrentDirectoryW(MAX_PATH, old_);
    ::SetCurrentDirectoryW(W(path).c_str());
  }
  ~WorkingFolder() { ::SetCurrentDirectoryW(old_); }

 private:
  wchar_t old_[MAX_PATH] = {};
};

TEST(WinGateHost, FindsTheInstallerPlacedInTheWorkingFolderOnly) {
  TempDir tmp;
  const std::string setup = tmp.path() + "\\MicrosoftEdgeWebview2Setup.exe";
  {
    WorkingFolder here(tmp.path());
    EXPECT_FALSE(webview2::win::FindExternalSetup()) << "nothing placed yet";
    ASSERT_TRUE(MakeFolder(setup));
    EXPECT_FALSE(webview2::win::FindExternalSetup()) << "a folder is no installer";
  }
  ::RemoveDirectoryW(W(setup).c_str());
  // The folder of the same name had to be removed first, as a file cannot be created over it.
  ASSERT_TRUE(PutFile(setup, "MZ"));
  WorkingFolder here(tmp.path());
  auto found = webview2::win::FindExternalSetup();
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->ends_with("\\MicrosoftEdgeWebview2Setup.exe")) << *found;
  webview2::win::WinGateHost host(tmp.path() + "\\notes");
  // The host must settle on the same placed file that the free function found.
  auto resolved = host.ResolveSetup();
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, *found);
}

TEST(WinGateHost, NotesAppendWholeLines) {
  TempDir tmp;
  const std::string dir = tmp.path() + "\\临时 ü";
  // The test does not make this folder, so the host has to create it before the notes can be read
  // back.
  webview2::win::WinGateHost host(dir);
  host.Note("runtime not ready: absent");
  host.Note("install prompt closed: ret=7 err=<nil>");
  // The wide path opens the Chinese name whatever the code page, and binary mode keeps a carriage
  // return visible, which would break the matches below.
  std::ifstream in(std::filesystem::path(W(dir + "\\webview2.log")), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  // The leading space requires something before the note on its line, whose text is not checked.
  EXPECT_NE(log.find(" runtime not ready: absent\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" install prompt closed: ret=7 err=<nil>\n"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST(WinGateHost, NoBuiltInInstallerWithoutOnePlaced) {
  TempDir tmp;
  WorkingFolder here(tmp.path());
  webview2::win::WinGateHost host(tmp.path() + "\\notes");
  auto resolved = host.ResolveSetup();
  ASSERT_FALSE(resolved);
  // The text says that the installer is not embedded: the working folder is empty, and this test
  // program carries no copy to fall back on.
  EXPECT_EQ(resolved.error().Message(), "未嵌入 MicrosoftEdgeWebview2Setup.exe");
}

}  // namespace
}  // namespace mv::testing::win
