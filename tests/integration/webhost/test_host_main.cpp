// A test build of the web host: the shipped program plus the end-to-end tests' seams. Never
// installed.
//   MV_TEST_DIALOG_ANSWER  when set, every dialog answers it (an empty value: cancelled).
#include <cstdlib>
#include <string>

#include "webhost/web_host_main.h"

int main(int argc, char** argv) {
  mv::webhost::WebHostHooks hooks;
  if (const char* answer = std::getenv("MV_TEST_DIALOG_ANSWER")) {
    hooks.dialogAnswer = [value = std::string(answer)]() -> mv::Result<std::string> { return value; };
  }
  return mv::webhost::RunWebHost(argc, argv, hooks);
}
