#pragma once
// The whole web host program behind main(): options, signals, the service, the server and an
// orderly stop. The shipped executable runs it as it is; test builds of the host pass hooks.
#include "webhost/web_shell.h"

namespace mv::webhost {

struct WebHostHooks {
  //! Answers the dialog operations instead of "应用未就绪" (test builds only).
  DialogAnswer dialogAnswer;
};

int RunWebHost(int argc, char** argv, const WebHostHooks& hooks);

}  // namespace mv::webhost
