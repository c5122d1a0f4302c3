// Runs the local test service on its own, for end-to-end tests and for trying the
// program by hand. Prints one line of JSON with the API host, the ports and the CA file,
// then serves until SIGINT, SIGTERM or the end of standard input.
//
//   quorvex-test-service [--plain] [--ping-delay-ms N] [--servers-path P]
//                        [--result-path P] [--ignore-stdin]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include "tests/support/test_service.h"

using com::quorvex::qvxsdk::test::TestService;
using com::quorvex::qvxsdk::test::TestServiceOptions;

namespace {

struct Arguments {
  TestServiceOptions options;
  bool ignoreStdin = false;
};

[[noreturn]] void usage() {
  std::cerr << "usage: quorvex-test-service [--plain] [--ping-delay-ms N] [--servers-path P] "
               "[--result-path P] [--ignore-stdin]\n";
  std::exit(2);
}

Arguments parse(int argc, char** argv) {
  Arguments parsed;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--plain") {
      parsed.options.plainTestServer = true;
    } else if (arg == "--ignore-stdin") {
      parsed.ignoreStdin = true;
    } else if (arg == "--ping-delay-ms" && hasValue) {
      parsed.options.pingDelayMs = std::stoll(argv[++i]);
    } else if (arg == "--servers-path" && hasValue) {
      parsed.options.serversPath = argv[++i];
    } else if (arg == "--result-path" && hasValue) {
      parsed.options.resultPath = argv[++i];
    } else {
      usage();
    }
  }
  return parsed;
}

/// Ends the wait in main() once standard input is exhausted.
void watchStdin() {
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  kill(getpid(), SIGTERM);
}

std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments arguments = parse(argc, argv);
  // Block the stop signals in every thread; main() takes them with sigwait.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  try {
    TestService service(arguments.options);
    std::cout << "{\"apiHost\":" << jsonText(service.apiHost())
              << ",\"httpsPort\":" << service.httpsPort() << ",\"httpPort\":" << service.httpPort()
              << ",\"caFile\":" << jsonText(service.caFile()) << "}" << std::endl;
    if (!arguments.ignoreStdin) std::thread(watchStdin).detach();
    int signal = 0;
    sigwait(&stopSignals, &signal);
    service.stop();
  } catch (const std::exception& e) {
    std::cerr << "quorvex-test-service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
