#include "sdk/platform/tcp_connection_info.h"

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

std::optional<TcpConnectionInfo> readTcpConnectionInfo(int socket) {
#if defined(__linux__)
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
  // An older kernel fills less; without the acknowledged count there is nothing to tell.
  if (size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
    return std::nullopt;
  }
  int queued = 0;
  if (::ioctl(socket, SIOCOUTQ, &queued) != 0) return std::nullopt;
  TcpConnectionInfo result;
  result.bytesAcked = static_cast<int64_t>(info.tcpi_bytes_acked);
  result.sendQueued = queued;
  result.roundTripUs = info.tcpi_rtt;
  return result;
#else
  (void)socket;
  return std::nullopt;
#endif
}

}  // namespace com::quorvex::qvxsdk
