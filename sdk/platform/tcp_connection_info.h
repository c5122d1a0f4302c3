// What the kernel's TCP knows about one connected socket: how much of what was written
// to it the peer has acknowledged, how much was written at all, and the connection's
// round-trip time. Read with one getsockopt (TCP_INFO) between two ioctls (SIOCOUTQ),
// each a system call of a microsecond at most. Each part is there only where the
// system gives it (not Linux, not a TCP socket, a closed descriptor, an older kernel),
// independently of the others.
#pragma once

#include <cstdint>
#include <optional>

namespace com::quorvex::qvxsdk {

struct TcpConnectionInfo {
  /// Bytes the peer has acknowledged since the connection began (over TLS: ciphertext),
  /// the SYN counted as one: work with differences.
  std::optional<int64_t> bytesAcked;
  /// The smoothed round-trip time, in microseconds.
  std::optional<int64_t> roundTripUs;
  /// Every byte written to the socket since the connection began (acknowledged, plus what
  /// waits in the send queue, sent or not), as two bounds around the truth. An ACK that
  /// comes while the reading is taken moves bytes from the send queue to the acknowledged
  /// ones between the reads: the queue read before TCP_INFO gives a sum that can only be
  /// high, the queue read after it one that can only be low (by what was acknowledged in
  /// between, at most). Equal when no ACK came. Both present or both absent. (Nothing is written to
  /// the socket while it is read: the one thread that writes to it reads it.)
  std::optional<int64_t> writtenAtMost;
  std::optional<int64_t> writtenAtLeast;
};

/// Reads what the system tells of `socket`; every part absent where it tells nothing.
/// Up to `tries` times, while the bounds of the bytes written differ: an ACK that came
/// between the reads has left the send queue by the next reading, which is then exact,
/// unless yet another ACK comes between its reads.
TcpConnectionInfo readTcpConnectionInfo(int socket, int tries = 1);

/// While one lives, readTcpConnectionInfo() tells nothing of any socket, as on a system
/// without TCP_INFO: for tests of what the HTTP client counts then. One at a time.
class ScopedTcpConnectionInfoOff {
 public:
  ScopedTcpConnectionInfoOff();
  ~ScopedTcpConnectionInfoOff();
  ScopedTcpConnectionInfoOff(const ScopedTcpConnectionInfoOff&) = delete;
  ScopedTcpConnectionInfoOff& operator=(const ScopedTcpConnectionInfoOff&) = delete;
};

}  // namespace com::quorvex::qvxsdk
