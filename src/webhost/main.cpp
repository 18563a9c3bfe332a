// morvelant-downloader-web: serves the page and the operation table on 127.0.0.1 for a
// browser, printing the one address to open (with this run's token) on standard output.
#include "webhost/web_host_main.h"

int main(int argc, char** argv) { return mv::webhost::RunWebHost(argc, argv, {}); }
