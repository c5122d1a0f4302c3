// Opens the listening socket of a test server: TCP on 127.0.0.1 at a port the kernel picks.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string_view>

namespace com::quorvex::qvxsdk::test {

struct LoopbackListener {
  int fd = -1;  ///< owned by the caller, who closes it
  int port = 0;
};

/// Opens, binds 127.0.0.1:0 and listens with `backlog`. `receiveBufferBytes` sets SO_RCVBUF
/// on the listener first, so that accepted sockets take it over before their handshake fixes
/// the window scale. Throws std::runtime_error naming `owner`, with nothing left open, when
/// any step fails.
LoopbackListener openLoopbackListener(std::string_view owner, int backlog = SOMAXCONN,
                                      std::optional<int> receiveBufferBytes = std::nullopt);

}  // namespace com::quorvex::qvxsdk::test
