// The command line's own failure texts read as Chinese, like the page's, and the example root
// its messages show is accepted as typed.
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cjk_text.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mv::testing {
namespace {

using nlohmann::json;

using mv::testing::HasCjk;

// Runs the real command-line program with chosen arguments and reads back its exit status, output
// and error text. The fixture gives each run its own three stream files in one temporary folder,
// and writes a small one-component catalogue that the cases point to. One test drives a table of
// failing command lines and looks for Chinese in each line of error text, one pins an exact
// message, and one, built outside Windows, follows a root beginning with a tilde into the home
// folder.
struct CliRun {
  int status = -1;
  std::string out, err;
};

class CliTextsTest : public ::testing::Test {
 protected:
  // Runs the program to its end and collects its streams. The files are read only after Wait()
  // returns, so the text is that of a finished process.
  CliRun cli(const std::vector<std::string>& args) {
    const std::string stem = tmp / ("run-" + std::to_string(++serial_));
    // An empty input file means a command that asks a question reads end of file at once, with no
    // answer to take.
    WriteFile(stem + ".in", "");
    ChildStreams streams{stem + ".in", stem + ".out", stem + ".err"};
    ChildProcess child(MV_CLI_EXE, args, streams);
    EXPECT_TRUE(child.Started()) << child.StartError();
    CliRun r;
    r.status = child.Wait();
    // Text streams end their lines with CR LF on Windows.
    auto lf = [](std::string text) {
      std::erase(text, '\r');
      return text;
    };
    r.out = lf(ReadFile(streams.out));
    r.err = lf(ReadFile(streams.err));
    return r;
  }
  // Writes a catalogue whose only component id is "tool", so "ghost" in the cases is an id it does
  // not have.
  std::string catalogue() {
    const std::string file = tmp / "manifest.json";
    json tool = {{"id", "tool"},   {"name", "工具"},  {"category", "tool"}, {"version", "1.0"},
                 {"url", "https://example.invalid/tool.zip"}, {"target_dir", "Tools/Tool"},
                 {"platforms", {"linux-x64", "windows-x64"}}};
    WriteFile(file, json{{"manifest_version", 1}, {"components", {tool}}, {"suites", json::array()}}.dump());
    return file;
  }

  TempDir tmp;
  int serial_ = 0;
};

TEST_F(CliTextsTest, EveryRefusalReadsAsChinese) {
  const std::string root = tmp / "root";
  const std::string cat = catalogue();
  // A regular file where a folder is needed: "file/sub" cannot be created beneath it.
  WriteFile(tmp / "file", "x");
  const std::vector<std::vector<std::string>> refusals = {
      {"--bogus"},
      {},
      {"frobnicate"},
      {"install"},
      {"uninstall", "a", "b"},
      {"status", "--root"},
      {"status", "--root", ""},
      {"list", "--convert-zip"},
      {"status", "--root", tmp / "my tools", "--catalog", cat},
      {"status", "--root", tmp / "工具", "--catalog", cat},
      {"status", "--root", tmp / "a&b", "--catalog", cat},
      {"status", "--root", tmp / "file/sub", "--catalog", cat},
      {"status", "--root", root, "--catalog", tmp / "missing.json"},
      {"status", "--root", root, "--catalog", tmp.path()},
      {"install", "ghost", "--root", root, "--catalog", cat},
      {"upgrade", "ghost", "--root", root, "--catalog", cat},
      {"uninstall", "ghost", "--yes", "--root", root, "--catalog", cat},
      {"uninstall", "tool", "--root", root, "--catalog", cat, "--json"},  // no answer to the question
      {"layout"},
      {"layout", tmp / "file", "--catalog", cat},
      {"layout", tmp / "usb", "--catalog", tmp / "missing.json"},
      {"layout", tmp / "usb", "ghost", "--catalog", cat},
  };
  for (const auto& args : refusals) {
    std::string shown;
    for (const auto& a : args) shown += " " + a;
    SCOPED_TRACE(shown);
    CliRun r = cli(args);
    EXPECT_NE(r.status, 0);
    // Without this check an empty error text would pass, since the loop below would have no line
    // to look at.
    ASSERT_FALSE(r.err.empty());
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) EXPECT_TRUE(HasCjk(line)) << line;
    // Parsing is told not to throw, so output that is not JSON yields a discarded value, which is
    // no object. The check thus applies just to runs that print an object with an error.
    if (auto doc = json::parse(r.out, nullptr, false); doc.is_object() && doc.contains("error"))
      EXPECT_TRUE(HasCjk(doc["error"].get<std::string>())) << doc.dump();
  }
}

TEST_F(CliTextsTest, TheUnknownComponentHasOneWording) {
  const std::string root = tmp / "root";
  const std::string cat = catalogue();
  for (const char* command : {"upgrade", "uninstall"}) {
    SCOPED_TRACE(command);
    CliRun r = cli({command, "ghost", "--yes", "--root", root, "--catalog", cat});
    // Compares the whole error text, so an extra line or a different ending in either command
    // fails too. The carriage returns are already gone, which lets one string serve each system.
    EXPECT_EQ(r.err, "未找到组件：ghost\n");
  }
}

#ifndef _WIN32
// The root the messages suggest ("~/Morvelant") is the home folder's Morvelant, also when no
// shell wrote it out (as with --root=~/… or a quoted argument).
TEST_F(CliTextsTest, TheExampleRootIsAcceptedAsTyped) {
  // Set before the program starts, because the expected path below is built from this home folder.
  ScopedHome home(tmp / "home");
  std::filesystem::create_directories(tmp / "home");
  CliRun r = cli({"status", "--json", "--root", "~/Morvelant", "--catalog", catalogue()});
  ASSERT_EQ(r.status, 0) << r.err;
  const json doc = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  EXPECT_EQ(doc.value("install_root", ""), tmp / "home/Morvelant");
  // The test creates only the home folder, so the Morvelant folder inside it has to come from the
  // status command.
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "home/Morvelant"));
}
#endif

}  // namespace
}  // namespace mv::testing
