#include "tests/support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace com::quorvex::qvxsdk::test {

LoopbackListener openLoopbackListener(std::string_view owner, int backlog,
                                      std::optional<int> receiveBufferBytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // sin_port stays 0 from the value-initialised struct, so bind takes an ephemeral port, which
  // getsockname then writes back into the same struct.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd >= 0 && receiveBufferBytes) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &*receiveBufferBytes, sizeof *receiveBufferBytes);
  }
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // errno is saved first because close could overwrite it before strerror reads it.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(std::string(owner) +
                             " cannot listen on 127.0.0.1: " + std::string(::strerror(error)));
  }
  return {fd, ntohs(address.sin_port)};
}

}  // namespace com::quorvex::qvxsdk::test
