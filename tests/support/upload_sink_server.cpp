#include "tests/support/upload_sink_server.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string_view>

#include "tests/support/blocked_sigpipe.h"
#include "tests/support/content_length.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tls_server_context.h"

namespace com::quorvex::qvxsdk::test {

namespace {

using Clock = std::chrono::steady_clock;

/// Raw bytes taken off the socket at a time while reading at a rate: small, so that the
/// window opens in small steps.
constexpr size_t PACED_READ_BYTES = 2048;
constexpr size_t READ_BYTES = 16 * 1024;
constexpr std::chrono::seconds ACCEPT_LIMIT{10};

}  // namespace

/// One accepted connection, plain or TLS; TLS reads its ciphertext from a memory buffer
/// that feed() fills from the socket.
class UploadSinkServer::Connection {
 public:
  Connection(int fd, SSL_CTX* tls) : fd_(fd) {
    if (!tls) return;
    ssl_ = SSL_new(tls);
    input_ = BIO_new(BIO_s_mem());
    BIO* output = BIO_new_socket(fd, BIO_NOCLOSE);
    SSL_set_bio(ssl_, input_, output);  // owns both
    SSL_set_accept_state(ssl_);
  }
  ~Connection() {
    if (ssl_) SSL_free(ssl_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Takes up to `most` raw bytes off the socket (blocking); false at the end.
  bool feed(size_t most) {
    char bytes[READ_BYTES];
    ssize_t got = 0;
    do {
      got = ::recv(fd_, bytes, std::min(most, sizeof bytes), 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    rawRead_ += got;
    if (!ssl_) {
      plain_.append(bytes, static_cast<size_t>(got));
      return true;
    }
    BIO_write(input_, bytes, static_cast<int>(got));
    return decrypt();
  }

  /// Completes the TLS handshake (nothing for plain HTTP); false when it failed.
  bool handshake() {
    if (!ssl_) return true;
    for (;;) {
      const int done = SSL_do_handshake(ssl_);
      if (done == 1) return decrypt();  // application bytes may have come with the last
      if (SSL_get_error(ssl_, done) != SSL_ERROR_WANT_READ || !feed(READ_BYTES)) return false;
    }
  }

  bool send(std::string_view bytes) {
    if (ssl_) return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

  std::string& plain() { return plain_; }
  int64_t rawRead() const { return rawRead_; }

 private:
  bool decrypt() {
    if (!SSL_is_init_finished(ssl_)) return true;
    char bytes[READ_BYTES];
    for (;;) {
      const int got = SSL_read(ssl_, bytes, sizeof bytes);
      if (got > 0) {
        plain_.append(bytes, static_cast<size_t>(got));
        continue;
      }
      return SSL_get_error(ssl_, got) == SSL_ERROR_WANT_READ;
    }
  }

  int fd_;
  SSL* ssl_ = nullptr;
  BIO* input_ = nullptr;
  std::string plain_;  // decrypted, not yet consumed
  int64_t rawRead_ = 0;
};

UploadSinkServer::UploadSinkServer(UploadSinkOptions options) : options_(options) {
  if (options_.certificates) {
    tls_ = std::make_unique<TlsServerContext>(*options_.certificates, "UploadSinkServer");
  }
  // Taken over by the accepted socket, before the handshake fixes its window scale.
  const LoopbackListener listener =
      openLoopbackListener("UploadSinkServer", 4, options_.receiveBufferBytes);
  listener_ = listener.fd;
  port_ = listener.port;
  thread_ = std::thread([this] { serve(); });
}

UploadSinkServer::~UploadSinkServer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    if (connectionFd_ >= 0) ::shutdown(connectionFd_, SHUT_RDWR);  // wakes a blocked read
  }
  changed_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
  thread_.join();
  ::close(listener_);
}

std::string UploadSinkServer::baseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::optional<int64_t> UploadSinkServer::receivedBytes(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  countWanted_ = true;
  changed_.notify_all();
  changed_.wait_for(lock, timeout, [this] { return received_.has_value() || stopping(); });
  return received_;
}

std::vector<UploadSinkServer::Read> UploadSinkServer::reads() const {
  const std::lock_guard lock(mutex_);
  return reads_;
}

void UploadSinkServer::serve() {
  blockSigpipeOnThisThread();  // a client that gives up must not end the test binary
  pollfd watched{listener_, POLLIN, 0};
  if (::poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(ACCEPT_LIMIT).count())) <= 0 ||
      stopping()) {
    return;
  }
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  {
    const std::lock_guard lock(mutex_);
    connectionFd_ = fd;
    if (stopping()) ::shutdown(fd, SHUT_RDWR);
  }
  {
    Connection connection(fd, tls_ ? tls_->get() : nullptr);
    serveConnection(connection);
  }
  const std::lock_guard lock(mutex_);
  ::close(fd);
  connectionFd_ = -1;
}

void UploadSinkServer::serveConnection(Connection& connection) {
  if (!connection.handshake()) return;
  for (;;) {
    size_t headEnd = std::string::npos;
    while ((headEnd = connection.plain().find("\r\n\r\n")) == std::string::npos) {
      if (!connection.feed(READ_BYTES)) return;
    }
    const std::optional<int64_t> length =
        contentLengthOf(std::string_view(connection.plain()).substr(0, headEnd + 4));
    connection.plain().erase(0, headEnd + 4);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (options_.sink == UploadSink::answerFirstThenRead) {
      if (!connection.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")) return;
      if (!readBodyAtPace(connection, length.value_or(0))) return;
      continue;
    }
    if (options_.sink == UploadSink::answerAtOnce) {
      if (!connection.send(answer)) return;
      tcp_info info{};
      socklen_t size = sizeof info;
      std::unique_lock lock(mutex_);
      // What arrives from here on only makes the count larger: read it once the client is
      // done, when the test asks.
      changed_.wait(lock, [this] { return countWanted_ || stopping(); });
      if (::getsockopt(connectionFd_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0) {
        received_ = static_cast<int64_t>(info.tcpi_bytes_received);
      }
      changed_.notify_all();
      return;
    }
    if (readBodyAtPace(connection, length.value_or(0))) connection.send(answer);
    return;
  }
}

bool UploadSinkServer::readBodyAtPace(Connection& connection, int64_t length) {
  // The rate counts raw bytes from here.
  const int64_t start = connection.rawRead();
  const auto began = Clock::now();
  int64_t bodyRead = 0;
  const auto consume = [&] {
    const auto taken =
        std::min<int64_t>(static_cast<int64_t>(connection.plain().size()), length - bodyRead);
    bodyRead += taken;
    connection.plain().erase(0, static_cast<size_t>(taken));
  };
  consume();
  while (bodyRead < length && !stopping()) {
    const int64_t taken = connection.rawRead() - start;
    const auto due =
        began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                    static_cast<double>(taken) / static_cast<double>(options_.bytesPerSecond)));
    std::this_thread::sleep_until(due);  // the pace itself, not a wait for an event
    if (!connection.feed(PACED_READ_BYTES)) return false;
    consume();
    const std::lock_guard lock(mutex_);
    reads_.push_back(Read{Clock::now(), connection.rawRead() - start});
  }
  return bodyRead >= length;
}

}  // namespace com::quorvex::qvxsdk::test
