// The Linux gate host's own steps: the note file and the installer it does not have.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "shell/linux_gate_host.h"
#include "support/temp_dir.h"

namespace mv::webview2 {
namespace {

namespace fs = std::filesystem;

// The note file and installer steps without the toolkit's probe and dialogs.
class NoteOnlyHost : public LinuxGateHostBase {
 public:
  using LinuxGateHostBase::LinuxGateHostBase;
  Probe RuntimeReady() override { return {}; }
  BoxReply MessageBox(std::string_view, std::string_view, BoxStyle) override { return {}; }
};

// The folder under the temp directory does not exist yet, so Note has to create it before it can
// open the file.
TEST(GateNoteFile, AppendsTimeStampedLinesAndCreatesItsFolder) {
  mv::testing::TempDir tmp;
  NoteOnlyHost linuxHost(tmp.path() + "/MorvelantDownloader");
  linuxHost.Note("runtime not ready: x");
  linuxHost.Note("giving up: 多行\n文本");
  std::ifstream in(linuxHost.NoteFile());
  std::stringstream all;
  all << in.rdbuf();
  // The stamp appears once per note, not once per line: the second message keeps its own line
  // break, and "文本" follows without a stamp. regex_match has to consume the whole file, so an
  // extra line or a missing final newline fails too.
  const std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} runtime not ready: x\n)"
                        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} giving up: 多行\n文本\n)");
  EXPECT_TRUE(std::regex_match(all.str(), line)) << all.str();
}

TEST(GateNoteFile, NeverWritesThroughAPlantedLink) {
  mv::testing::TempDir tmp;
  const std::string victim = tmp.path() + "/victim";
  { std::ofstream(victim) << "keep"; }
  const std::string dir = tmp.path() + "/MorvelantDownloader";
  ASSERT_TRUE(fs::create_directory(dir));
  // Owner-only rights leave the link at webview2.log as the one thing unusual about this folder.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_symlink(victim, dir + "/webview2.log");
  NoteOnlyHost(dir).Note("x");
  // "keep" ends without a line break, so a note appended through the link would land on this same
  // first line and change what getline returns.
  std::ifstream in(victim);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep");
}

TEST(GateNoteFile, LinuxHasNoInstallerToPrepare) {
  NoteOnlyHost linuxHost("/nonexistent");
  auto setup = linuxHost.ResolveSetup();
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error().Message(), "未嵌入 MicrosoftEdgeWebview2Setup.exe");
  EXPECT_EQ(NoteDir().substr(NoteDir().rfind('/')), "/MorvelantDownloader");
}

}  // namespace
}  // namespace mv::webview2
