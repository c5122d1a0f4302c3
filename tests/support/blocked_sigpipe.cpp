/*
 * Adds SIGPIPE to the calling thread's signal mask, leaving other threads and handlers unchanged.
 */
#include "tests/support/blocked_sigpipe.h"

#include <pthread.h>
#include <signal.h>

namespace com::quorvex::qvxsdk::test {

void blockSigpipeOnThisThread() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

}  // namespace com::quorvex::qvxsdk::test
