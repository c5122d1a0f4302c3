#include "sdk/platform/tcp_connection_info.h"

#include <atomic>
#include <cstddef>

#if defined(__linux__)
// <linux/tcp.h>, not <netinet/tcp.h>: only the kernel's header has tcpi_bytes_acked, and
// the two clash when both are included.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

namespace com::quorvex::qvxsdk {

namespace {

std::atomic<bool> turnedOff{false};

#if defined(__linux__)
/// The bytes in the send queue: written, not yet acknowledged.
std::optional<int64_t> sendQueued(int socket) {
  int queued = 0;
  if (::ioctl(socket, SIOCOUTQ, &queued) != 0) return std::nullopt;
  return queued;
}
#endif

/// One reading: the send queue, TCP_INFO, the send queue again.
TcpConnectionInfo readOnce(int socket) {
  TcpConnectionInfo result;
#if defined(__linux__)
  // The queue before and after TCP_INFO: see writtenAtMost and writtenAtLeast.
  const std::optional<int64_t> queuedBefore = sendQueued(socket);
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return result;
  const std::optional<int64_t> queuedAfter = sendQueued(socket);
  // An older kernel fills less of the struct.
  if (size >= offsetof(tcp_info, tcpi_rtt) + sizeof info.tcpi_rtt) {
    result.roundTripUs = info.tcpi_rtt;
  }
  if (size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return result;
  const auto acked = static_cast<int64_t>(info.tcpi_bytes_acked);
  result.bytesAcked = acked;
  if (queuedBefore && queuedAfter) {
    result.writtenAtMost = acked + *queuedBefore;
    result.writtenAtLeast = acked + *queuedAfter;
  }
#else
  (void)socket;
#endif
  return result;
}

}  // namespace

TcpConnectionInfo readTcpConnectionInfo(int socket, int tries) {
  if (turnedOff.load(std::memory_order_relaxed)) return {};
  TcpConnectionInfo info = readOnce(socket);
  for (int tried = 1; tried < tries && info.writtenAtMost != info.writtenAtLeast; ++tried) {
    info = readOnce(socket);
  }
  return info;
}

ScopedTcpConnectionInfoOff::ScopedTcpConnectionInfoOff() {
  turnedOff.store(true, std::memory_order_relaxed);
}

ScopedTcpConnectionInfoOff::~ScopedTcpConnectionInfoOff() {
  turnedOff.store(false, std::memory_order_relaxed);
}

}  // namespace com::quorvex::qvxsdk
