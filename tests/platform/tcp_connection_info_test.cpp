#include "sdk/platform/tcp_connection_info.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>

#include "tests/support/loopback_listener.h"

namespace com::quorvex::qvxsdk::test {
namespace {

/// A connected pair of TCP sockets on 127.0.0.1, and the listener they came from.
struct LoopbackPair {
  LoopbackListener listener = openLoopbackListener("LoopbackPair", 1);
  int client = -1, server = -1;
  LoopbackPair() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(listener.port));
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    server = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  ~LoopbackPair() {
    for (const int fd : {client, server, listener.fd}) ::close(fd);
  }
  LoopbackPair(const LoopbackPair&) = delete;
  LoopbackPair& operator=(const LoopbackPair&) = delete;
};

TEST(TcpConnectionInfo, CountsWhatThePeerAcknowledged) {
  LoopbackPair pair;
  ASSERT_GE(pair.server, 0);
  const TcpConnectionInfo before = readTcpConnectionInfo(pair.client);
  ASSERT_TRUE(before.bytesAcked && before.writtenAtLeast && before.writtenAtMost);

  std::array<char, 10000> bytes{};
  ASSERT_EQ(::write(pair.client, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Reading them on the other side makes the peer acknowledge them.
  size_t read = 0;
  while (read < bytes.size()) {
    const ssize_t n = ::read(pair.server, bytes.data(), bytes.size() - read);
    ASSERT_GT(n, 0);
    read += static_cast<size_t>(n);
  }
  // The acknowledgement comes on its own time: read until it is all in, or give up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  TcpConnectionInfo after = readTcpConnectionInfo(pair.client);
  while (after.bytesAcked && *after.bytesAcked - *before.bytesAcked < 10000 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    after = readTcpConnectionInfo(pair.client);
  }
  ASSERT_TRUE(after.bytesAcked && after.writtenAtLeast && after.writtenAtMost);
  EXPECT_EQ(*after.bytesAcked - *before.bytesAcked, 10000);
  // All acknowledged, nothing queued: both bounds are the truth.
  EXPECT_EQ(*after.writtenAtLeast - *before.writtenAtLeast, 10000);
  EXPECT_EQ(*after.writtenAtMost, *after.writtenAtLeast);
  EXPECT_TRUE(after.roundTripUs);
}

TEST(TcpConnectionInfo, TellsEachPartThatTheSystemGives) {
  // A listening socket: TCP tells its state, but it has no send queue.
  LoopbackPair pair;
  const TcpConnectionInfo listening = readTcpConnectionInfo(pair.listener.fd);
  EXPECT_TRUE(listening.bytesAcked);
  EXPECT_TRUE(listening.roundTripUs);
  EXPECT_FALSE(listening.writtenAtLeast);
  EXPECT_FALSE(listening.writtenAtMost);

  // No TCP socket, no descriptor, or the system's count turned off: nothing.
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const auto nothing = [](const TcpConnectionInfo& info) {
    return !info.bytesAcked && !info.roundTripUs && !info.writtenAtLeast && !info.writtenAtMost;
  };
  EXPECT_TRUE(nothing(readTcpConnectionInfo(fds[0])));
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_TRUE(nothing(readTcpConnectionInfo(-1)));
  {
    const ScopedTcpConnectionInfoOff off;
    EXPECT_TRUE(nothing(readTcpConnectionInfo(pair.client)));
  }
  EXPECT_TRUE(readTcpConnectionInfo(pair.client).bytesAcked);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk::test
