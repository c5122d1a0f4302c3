// Runs the local test service on its own, for end-to-end tests, fault runs and for
// trying the program by hand. Prints one line of JSON with the API host, the ports and
// the CA file, then serves until SIGINT, SIGTERM or the end of standard input.
//
//   quorvex-test-service [--plain] [--ping-delay-ms N] [--servers-path P]
//                        [--result-path P] [--ignore-stdin] [--<hostile scenario>]
//   quorvex-test-service --list-scenarios
//
// A hostile scenario flag (at most one) makes the service misbehave as that scenario
// says; --list-scenarios prints each scenario's name and what it does.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include "tests/support/hostile_scenarios.h"
#include "tests/support/test_service.h"

using com::quorvex::qvxsdk::test::findHostileScenario;
using com::quorvex::qvxsdk::test::HostileScenario;
using com::quorvex::qvxsdk::test::hostileScenarios;
using com::quorvex::qvxsdk::test::HostileService;
using com::quorvex::qvxsdk::test::TestServiceOptions;

namespace {

/// The service as it is, without misbehaving.
const HostileScenario WELL_BEHAVED{"", "", {}, std::nullopt, [](auto&, const auto&) {}};

struct Arguments {
  TestServiceOptions options;
  bool ignoreStdin = false;
  const HostileScenario* scenario = &WELL_BEHAVED;
};

[[noreturn]] void usage() {
  std::cerr << "usage: quorvex-test-service [--plain] [--ping-delay-ms N] [--servers-path P] "
               "[--result-path P] [--ignore-stdin] [--<hostile scenario>]\n"
               "       quorvex-test-service --list-scenarios\n";
  std::exit(2);
}

[[noreturn]] void listScenarios() {
  for (const auto& scenario : hostileScenarios()) {
    std::cout << scenario.name << "\t" << scenario.what << "\n";
  }
  std::exit(0);
}

/// The scenario that "--" + its name names, or null.
const HostileScenario* scenarioOfFlag(const std::string& arg) {
  return arg.starts_with("--") ? findHostileScenario(arg.substr(2)) : nullptr;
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
    } else if (arg == "--list-scenarios") {
      listScenarios();
    } else if (const HostileScenario* scenario = scenarioOfFlag(arg);
               scenario && parsed.scenario == &WELL_BEHAVED) {
      parsed.scenario = scenario;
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
    HostileService hostile(*arguments.scenario, arguments.options);
    auto& service = hostile.service();
    std::cout << "{\"apiHost\":" << jsonText(service.apiHost())
              << ",\"httpsPort\":" << service.httpsPort() << ",\"httpPort\":" << service.httpPort()
              << ",\"caFile\":" << jsonText(service.caFile()) << "}" << std::endl;
    if (!arguments.ignoreStdin) std::thread(watchStdin).detach();
    int signal = 0;
    sigwait(&stopSignals, &signal);
    hostile.stop();
  } catch (const std::exception& e) {
    std::cerr << "quorvex-test-service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
