#include "cli/process_main.h"

#include <csignal>
#include <exception>

#include "cli/console_main.h"
#include "cli/utf8_arguments.h"
#include "sdk/platform/failure.h"
#include "sdk/platform/runtime.h"

namespace {

/// Reached when an exception escapes everything (the stack is still whole, so the trace
/// shows where it came from) or std::terminate is called directly.
[[noreturn]] void onTerminate() {
  std::exception_ptr failure = std::current_exception();
  if (!failure) {
    failure = std::make_exception_ptr(com::quorvex::qvxsdk::Failure(
        "TerminateException", "terminate called without an active exception"));
  }
  com::quorvex::qvxsdk::fatalFailure(failure);
}

}  // namespace

int processMain(int argc, char** argv) {
  std::set_terminate(onTerminate);
  // A closed standard output must show up as a failed write, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  cli::main(decodeArguments(argc, argv));
  return 0;
}
