/*
 * Pins how command-line words become a parsed options record, and which message each refused line
 * gets. Accepted lines are checked field by field, refused ones by their exact text and error
 * code. The last test ties the help text to the commands and options.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

namespace mv::cli {
namespace {

using Args = std::vector<std::string>;

TEST(ParseArguments, AcceptsCommandsWithOptionsInAnyOrder) {
  // Options stand before, between and after the targets, and a value may be the next word (--root)
  // or follow an equals sign (--catalog=).
  auto o = ParseArguments({"--json", "install", "ios_usb_basic", "--root", "/srv/mv", "idea_kit", "--convert-zip",
                           "--catalog=http://127.0.0.1:8/manifest.json"});
  ASSERT_TRUE(o) << o.error().Message();
  EXPECT_EQ(o->command, Command::Install);
  // Only words that are neither the command, an option nor an option's value remain, in the order
  // given.
  EXPECT_EQ(o->targets, (Args{"ios_usb_basic", "idea_kit"}));
  EXPECT_EQ(o->root, "/srv/mv");
  EXPECT_EQ(o->catalogue, "http://127.0.0.1:8/manifest.json");
  EXPECT_TRUE(o->json);
  EXPECT_TRUE(o->convertZip);
  // A switch that was not given stays false.
  EXPECT_FALSE(o->yes);

  auto u = ParseArguments({"uninstall", "-y", "ios_console"});
  ASSERT_TRUE(u);
  EXPECT_EQ(u->command, Command::Uninstall);
  EXPECT_TRUE(u->yes);

  auto m = ParseArguments({"make-patch", "--from", "17.0.19", "old.zip", "new.tar.zst", "--to=17.0.21", "out.patch"});
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(m->command, Command::MakePatch);
  // The order carries the meaning here: old package, new package, output file.
  EXPECT_EQ(m->targets, (Args{"old.zip", "new.tar.zst", "out.patch"}));
  EXPECT_EQ(m->fromVersion, "17.0.19");
  EXPECT_EQ(m->toVersion, "17.0.21");
}

TEST(ParseArguments, HelpAndVersionNeedNoCommand) {
  auto h = ParseArguments({"--help"});
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->help);
  // Help wins over an otherwise refused command line.
  auto bad = ParseArguments({"bogus", "--version"});
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->version);
}

// Messages name the word at fault: upgrade a b complains about b, the first one too many. A value
// missing after --root and an empty one after --catalog= are told apart. Options that exist but
// belong to another command are refused too, as with --convert-zip on list.
TEST(ParseArguments, RefusesWithAClearMessage) {
  struct Case {
    const char* name;
    Args args;
    std::string message;
  } cases[] = {
      {"nothing", {}, "缺少命令，运行 --help 查看用法"},
      {"unknown command", {"fetch"}, "未知命令：fetch"},
      {"unknown option", {"list", "--force"}, "未知选项：--force"},
      {"install without targets", {"install"}, "命令 install 需要指定组件或套件"},
      {"upgrade with two ids", {"upgrade", "a", "b"}, "命令 upgrade 的参数过多：b"},
      {"list with a target", {"list", "a"}, "命令 list 的参数过多：a"},
      {"root without its value", {"list", "--root"}, "选项 --root 缺少参数"},
      {"empty catalog value", {"list", "--catalog="}, "选项 --catalog 的参数不能为空"},
      {"convert-zip on list", {"list", "--convert-zip"}, "--convert-zip 只能用于 install 或 upgrade"},
      {"make-patch without its output", {"make-patch", "a.zip", "b.zip"}, "命令 make-patch 需要旧安装包、新安装包和输出文件"},
      {"from on upgrade", {"upgrade", "jdk", "--from", "1"}, "--from / --to 只能用于 make-patch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = ParseArguments(c.args);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().Message(), c.message);
    // Every refusal is Invalid, the code that the exit status test maps to 2.
    EXPECT_EQ(o.error().Code(), ErrorCode::Invalid);
  }
}

TEST(HelpText, NamesEveryCommandAndExitStatus) {
  const std::string help = HelpText();
  // These are searched as plain substrings, so wording and spacing in the help text must match
  // exactly.
  for (const char* word : {"list", "install SUITE|ID", "installed", "upgrade ID", "uninstall ID", "status", "--root",
                           "--catalog", "--json", "--yes", "--convert-zip", "make-patch OLD NEW OUT", "--from", "退出状态", "130"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace mv::cli
