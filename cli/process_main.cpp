#include "cli/process_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <exception>

#include "cli/console_main.h"
#include "cli/utf8_arguments.h"
#include "sdk/platform/failure.h"
#include "sdk/platform/runtime.h"

namespace {

/// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that the process was
/// started without. Otherwise the first descriptors the program opens (the HTTP
/// clients' socket pairs) would take their numbers, and the console text would be
/// written into them.
void occupyClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // The lowest free number, so `fd` itself unless a lower one could not be opened.
    if (opened < 0 || opened == fd) continue;
    ::dup2(opened, fd);
    ::close(opened);
  }
}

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
  occupyClosedStandardDescriptors();
  std::set_terminate(onTerminate);
  // A closed standard output must show up as a failed write, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  cli::main(decodeArguments(argc, argv));
  return 0;
}
