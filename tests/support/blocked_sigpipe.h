// Keeps a test server's thread alive when its peer has gone: OpenSSL writes to its socket
// with write(), which raises SIGPIPE on a connection the client closed, and SIGPIPE ends
// the whole test binary.
#pragma once

namespace com::quorvex::qvxsdk::test {

/// Blocks SIGPIPE on the calling thread. A write to a closed connection then fails with
/// EPIPE; the signal stays pending on this thread and goes when the thread ends. Call it
/// first thing on each server thread that writes to a connection.
void blockSigpipeOnThisThread();

}  // namespace com::quorvex::qvxsdk::test
