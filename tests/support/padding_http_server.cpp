/*
 * Runs an HTTP/1.1 test server, plain or over TLS, that sends a stray CRLF after its answers. The
 * constructor opens a wake pipe and the listener, then starts acceptLoop, which gives each
 * accepted socket its own serve thread and records it in connections_ under mutex_. serve reads
 * each request whole, logs it into read_ and counts it in requests_. It then applies the failFrom,
 * closeFrom and silentFrom scripts before writing answerFor's reply with the pad. The destructor
 * sets stopping_, wakes the accept thread, shuts every connection down to unblock its reads, and
 * only then joins the threads and closes the sockets.
 */
#include "tests/support/padding_http_server.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "tests/support/blocked_sigpipe.h"
#include "tests/support/content_length.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tls_server_context.h"

namespace com::quorvex::qvxsdk::test {

namespace {

constexpr std::string_view PAD = "\r\n";
constexpr size_t MAX_HEAD_BYTES = 64 * 1024;

/// One connection's bytes, over TLS or not.
class Link {
 public:
  Link(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

  /// Reads some bytes into `into`; false when the connection ended or broke.
  bool readSome(std::string& into) {
    // SSL_read and recv both report a closed peer and an error as a count of 0 or less, so both
    // cases return false here.
    char piece[64 * 1024];
    int got = 0;
    if (ssl_) {
      got = SSL_read(ssl_, piece, sizeof piece);
    } else {
      ssize_t n = 0;
      do {
        // A recv interrupted by a signal is retried; any other failure or a peer close ends the
        // read.
        n = ::recv(fd_, piece, sizeof piece, 0);
      } while (n < 0 && errno == EINTR);
      got = static_cast<int>(n);
    }
    if (got <= 0) return false;
    into.append(piece, static_cast<size_t>(got));
    return true;
  }

  /// Sends all of `bytes` in one write (over TLS: one record up to 16 KiB).
  bool writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
      int sent = 0;
      if (ssl_) {
        sent = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      } else {
        ssize_t n = 0;
        do {
          // MSG_NOSIGNAL keeps a plain send to a closed peer from raising SIGPIPE; the loop
          // resends whatever part a short send left.
          n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        sent = static_cast<int>(n);
      }
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
};

/// Reads one request (head and body) from `pending` and the link, and tells its body's
/// length; false when the connection ended first.
bool readRequest(Link& link, std::string& pending, int64_t& bodyBytes) {
  size_t end = std::string::npos;
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    // A head that grows past MAX_HEAD_BYTES (64 KiB) without a blank line ends the connection
    // instead of buffering on.
    if (pending.size() > MAX_HEAD_BYTES || !link.readSome(pending)) return false;
  }
  // The head passed on includes its blank line (end + 4); a head from which contentLengthOf gives
  // no length ends the connection.
  const std::optional<int64_t> length = contentLengthOf(pending.substr(0, end + 4));
  if (!length) return false;
  pending.erase(0, end + 4);
  bodyBytes = *length;
  int64_t left = *length;
  while (left > 0) {
    if (pending.empty() && !link.readSome(pending)) return false;
    // For example, with 250 body bytes left and 100 pending, this takes 100 and reads again for
    // the other 150; bytes past the body stay in pending for the next request.
    const size_t taken = static_cast<size_t>(std::min<int64_t>(left, pending.size()));
    pending.erase(0, taken);
    left -= static_cast<int64_t>(taken);
  }
  return true;
}

std::string answerFor(int64_t number, const PaddingServerOptions& options) {
  // With failFrom = 3, requests 1 and 2 get 200 and every later request, on any connection, gets
  // 500 with an empty body.
  if (options.failFrom > 0 && number >= options.failFrom) {
    return "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
  }
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(options.bodyBytes) + "\r\n\r\n" +
         std::string(static_cast<size_t>(options.bodyBytes), 'x');
}

}  // namespace

PaddingHttpServer::PaddingHttpServer(PaddingServerOptions options) : options_(options) {
  if (options_.tls) tls_ = std::make_unique<TlsServerContext>(*options_.tls, "PaddingHttpServer");
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("PaddingHttpServer: no pipe");
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  try {
    const LoopbackListener listener = openLoopbackListener("PaddingHttpServer");
    listener_ = listener.fd;
    port_ = listener.port;
  } catch (...) {
    for (int fd : {wakeRead_, wakeWrite_}) ::close(fd);
    throw;
  }
  acceptor_ = std::thread([this] { acceptLoop(); });
}

PaddingHttpServer::~PaddingHttpServer() {
  // Set before the wake byte, so that acceptLoop and every serve loop see it once they wake.
  stopping_ = true;
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &wake, 1);
  acceptor_.join();
  {
    const std::lock_guard lock(mutex_);
    // Wakes every blocked read; each thread then closes its socket.
    for (Connection& connection : connections_) ::shutdown(connection.fd, SHUT_RDWR);
  }
  // Joined outside the lock because serve threads take mutex_ to log into read_; the acceptor has
  // ended, so the list no longer changes.
  for (Connection& connection : connections_) {
    connection.thread.join();
    ::close(connection.fd);
  }
  for (int fd : {listener_, wakeRead_, wakeWrite_}) ::close(fd);
}

std::string PaddingHttpServer::baseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void PaddingHttpServer::acceptLoop() {
  pollfd watched[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  while (!stopping_) {
    // An error other than EINTR ends accepting, and so does any event on the wake pipe.
    if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections are numbered from 1 in accept order.
    const int64_t number = accepted_.fetch_add(1) + 1;
    const std::lock_guard lock(mutex_);
    Connection& connection = connections_.emplace_back();
    connection.fd = fd;
    connection.thread = std::thread([this, fd, number] { serve(fd, number); });
  }
}

std::vector<PaddingHttpServer::ReadRequest> PaddingHttpServer::readRequests() const {
  const std::lock_guard lock(mutex_);
  return read_;
}

void PaddingHttpServer::serve(int fd, int64_t connection) {
  blockSigpipeOnThisThread();  // a client that gives up must not end the test binary
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(tls_->get());
    SSL_set_fd(ssl, fd);
    // A failed handshake frees the SSL object and clears the thread's error queue, so no OpenSSL
    // error is left behind for later calls.
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ERR_clear_error();
      ::shutdown(fd, SHUT_RDWR);
      return;  // the destructor closes the socket
    }
  }
  Link link(fd, ssl);
  std::string pending;
  bool answered = false;
  int64_t onConnection = 0;
  int64_t bodyBytes = 0;
  // stopping_ is checked before each request, so a stopping server reads nothing further.
  while (!stopping_ && readRequest(link, pending, bodyBytes)) {
    {
      const std::lock_guard lock(mutex_);
      read_.push_back(ReadRequest{connection, ++onConnection, bodyBytes});
    }
    // A request takes its number when read, before the scripts run, so closed and silent requests
    // count too.
    const int64_t number = requests_.fetch_add(1) + 1;
    if (options_.closeFrom > 0 && number >= options_.closeFrom) break;
    if (options_.silentFrom > 0 && number >= options_.silentFrom) {
      // Reads and discards until the peer closes or the destructor's shutdown makes the read fail.
      while (link.readSome(pending)) {
      }
      break;  // the peer gave up, or the server stops
    }
    std::string bytes;
    // With beforeNextAnswer, each answer's pad travels in front of the following answer, so answer
    // 1 goes out bare and its pad is written only once request 2 has arrived.
    if (answered && options_.timing == PadTiming::beforeNextAnswer) bytes += PAD;
    bytes += answerFor(number, options_);
    // With atOnce the pad is in the same string as the answer, so one writeAll carries both, and
    // over TLS the pad ends the last record.
    if (options_.timing == PadTiming::atOnce) bytes += PAD;
    if (!link.writeAll(bytes)) break;
    answered = true;
  }
  // Frees the connection's SSL object and clears the thread's error queue; the socket is closed
  // later by the destructor.
  if (ssl) {
    SSL_free(ssl);
    ERR_clear_error();
  }
  ::shutdown(fd, SHUT_RDWR);
}

}  // namespace com::quorvex::qvxsdk::test
