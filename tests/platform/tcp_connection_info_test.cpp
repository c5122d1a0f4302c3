#include "sdk/platform/tcp_connection_info.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace com::quorvex::qvxsdk {
namespace {

/// A connected pair of TCP sockets on 127.0.0.1.
struct LoopbackPair {
  int listener = -1, client = -1, server = -1;
  LoopbackPair() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), size);
    server = ::accept(listener, nullptr, nullptr);
  }
  ~LoopbackPair() {
    for (const int fd : {client, server, listener}) ::close(fd);
  }
};

TEST(TcpConnectionInfo, CountsWhatThePeerAcknowledged) {
  LoopbackPair pair;
  ASSERT_GE(pair.server, 0);
  const auto before = readTcpConnectionInfo(pair.client);
  ASSERT_TRUE(before);

  std::array<char, 10000> bytes{};
  ASSERT_EQ(::write(pair.client, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Reading them on the other side makes the peer acknowledge them.
  size_t read = 0;
  while (read < bytes.size()) {
    const ssize_t n = ::read(pair.server, bytes.data(), bytes.size() - read);
    ASSERT_GT(n, 0);
    read += static_cast<size_t>(n);
  }
  const auto after = readTcpConnectionInfo(pair.client);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->bytesWritten() - before->bytesWritten(), 10000);
  EXPECT_LE(after->bytesAcked - before->bytesAcked, 10000);
}

TEST(TcpConnectionInfo, NoneForWhatIsNoTcpSocket) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_FALSE(readTcpConnectionInfo(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(readTcpConnectionInfo(-1));
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
