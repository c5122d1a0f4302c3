// What the kernel's TCP knows about one connected socket: how much of what was written
// to it the peer has acknowledged, what still waits in the send queue, and the
// connection's round-trip time. Read with one getsockopt (TCP_INFO) and one ioctl
// (SIOCOUTQ); both cost a system call of 1-2 us. None where the system cannot tell (not
// Linux, not a TCP socket, a closed descriptor).
#pragma once

#include <cstdint>
#include <optional>

namespace com::quorvex::qvxsdk {

struct TcpConnectionInfo {
  /// Bytes the peer has acknowledged since the connection began (over TLS: ciphertext),
  /// the SYN counted as one: work with differences.
  int64_t bytesAcked = 0;
  /// Bytes written to the socket and not yet acknowledged (sent or still unsent).
  int64_t sendQueued = 0;
  /// The smoothed round-trip time, in microseconds.
  int64_t roundTripUs = 0;

  /// Every byte written to the socket since the connection began.
  int64_t bytesWritten() const { return bytesAcked + sendQueued; }
};

/// Reads the connection state of `socket`; none when the system does not give it.
std::optional<TcpConnectionInfo> readTcpConnectionInfo(int socket);

}  // namespace com::quorvex::qvxsdk
