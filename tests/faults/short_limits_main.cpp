// The program with shorter client time limits, for fault runs that would otherwise wait
// a minute for a silent server:
//
//   quorvex-cli-short-limits <limit ms> [program arguments...]
//
// The ping, transfer and API limits all become <limit ms>; everything else is the
// program itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/process_main.h"
#include "sdk/engine/client_factories.h"

int main(int argc, char** argv) {
  char* end = nullptr;
  const int64_t limitMs = argc > 1 ? std::strtoll(argv[1], &end, 10) : 0;
  if (argc < 2 || *end != '\0' || limitMs <= 0) {
    std::fputs("usage: quorvex-cli-short-limits <limit ms> [arguments...]\n", stderr);
    return 2;
  }
  com::quorvex::qvxsdk::clientTimeLimits() = {.ping = limitMs, .transfer = limitMs, .api = limitMs};
  // The limit takes the program name's place.
  argv[1] = argv[0];
  return processMain(argc - 1, argv + 1);
}
