/*
 * A plain HTTP test server whose answers misbehave in the one way its RawBehaviour picks. The
 * constructor opens a wake pipe and the listener, then starts acceptLoop, which gives each
 * accepted socket a Connection in connections_ and a thread running serve. serve reads requests
 * with RequestReader and answers each until answer returns false; finish then closes the socket
 * and marks the connection done, for reapFinished to join. mutex_ guards connections_, stopping_
 * and the held-body state, and stopped_ wakes stalled threads and waiters on a held body. stop
 * undoes everything and can run more than once.
 */
#include "tests/support/raw_http_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/content_length.h"
#include "tests/support/loopback_listener.h"

namespace com::quorvex::qvxsdk::test {

namespace {

constexpr size_t MAX_HEAD_BYTES = 64 * 1024;
constexpr size_t READ_PIECE_BYTES = 64 * 1024;
constexpr int64_t HUGE_LENGTH = 100LL * 1024 * 1024;
constexpr int64_t RESET_AFTER_BYTES = 256 * 1024;
constexpr int64_t ANNOUNCED_SHORT_LENGTH = 1000;
constexpr int64_t EXCESS_BODY_BYTES = 1024 * 1024;
constexpr int64_t INFORMATIONAL_BODY_BYTES = 1024 * 1024;
constexpr size_t CHUNK_BYTES = 64 * 1024;

/// The body bytes of every answer, sent over and over.
const std::string& fillerBlock() {
  // Built once on first use and afterwards only read, by any connection thread; 256 KiB of 'x'.
  static const std::string block(256 * 1024, 'x');
  return block;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Retried on EINTR; a send of 0 or an error ends it with false. MSG_NOSIGNAL keeps a closed
    // peer from raising SIGPIPE.
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

std::string okHead(std::string_view lengthHeader) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" +
         std::string(lengthHeader) + "\r\nConnection: keep-alive\r\n\r\n";
}

std::string lengthHeader(int64_t length) {
  return "Content-Length: " + std::to_string(length);
}

/// Reads the requests of one connection: each head, then drops the body it announces.
class RequestReader {
 public:
  explicit RequestReader(int fd) : fd_(fd) {}

  /// Runs between the head and the body of every request, with the body bytes already
  /// read along with the head.
  std::function<void(int64_t)> beforeBody;

  /// Reads one request; false when the peer closed, the connection broke or the request
  /// is one this server refuses (a head over the limit, an unreadable length).
  bool readRequest() {
    size_t end = std::string::npos;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (pending_.size() > MAX_HEAD_BYTES || !readMore()) return false;
    }
    const size_t headBytes = end + 4;
    // A single read can bring the blank line while pushing the head past the limit, so the size is
    // checked again once the head's end is known.
    if (headBytes > MAX_HEAD_BYTES) return false;
    const std::optional<int64_t> length =
        contentLengthOf(std::string_view(pending_).substr(0, headBytes));
    pending_.erase(0, headBytes);
    if (!length) return false;
    // Only for bodies that have bytes; the value is the part of the body already buffered. For
    // example, with a length of 100000 and 3000 bytes pending, beforeBody gets 3000.
    if (beforeBody && *length > 0) {
      beforeBody(std::min<int64_t>(*length, static_cast<int64_t>(pending_.size())));
    }
    return dropBody(*length);
  }

 private:
  bool readMore() {
    char piece[READ_PIECE_BYTES];
    ssize_t got = 0;
    do {
      got = ::recv(fd_, piece, sizeof piece, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    pending_.append(piece, static_cast<size_t>(got));
    return true;
  }

  bool dropBody(int64_t length) {
    while (length > 0) {
      if (pending_.empty() && !readMore()) return false;
      // Bytes past the announced body stay in pending_ as the start of the next request.
      const size_t taken =
          static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(pending_.size())));
      pending_.erase(0, taken);
      length -= static_cast<int64_t>(taken);
    }
    return true;
  }

  int fd_;
  std::string pending_;  // bytes read past what has been consumed
};

}  // namespace

RawHttpServer::RawHttpServer(RawBehaviour behaviour) : behaviour_(behaviour) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("RawHttpServer: no pipe");
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  // Taken over by accepted sockets: a small window, so that a held body soon stops.
  const std::optional<int> receiveBuffer = behaviour_ == RawBehaviour::readBodyWhenReleased
                                               ? std::optional<int>(64 * 1024)
                                               : std::nullopt;
  // If the listener fails, stop closes the wake pipe; acceptor_ has not been started, so stop has
  // nothing to join.
  try {
    const LoopbackListener listener =
        openLoopbackListener("RawHttpServer", SOMAXCONN, receiveBuffer);
    listener_ = listener.fd;
    port_ = listener.port;
  } catch (...) {
    stop();
    throw;
  }
  acceptor_ = std::thread([this] { acceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
  stop();
}

std::string RawHttpServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void RawHttpServer::stop() {
  // stopMutex_ makes concurrent stops run one after the other; a later one finds nothing to join
  // and only -1 descriptors.
  const std::lock_guard serialised(stopMutex_);
  {
    // stopping_ is set under mutex_, so a thread that has just checked a wait predicate cannot
    // miss the notify that follows.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  // acceptor_ is not joinable when the constructor failed before starting it or an earlier stop
  // joined it.
  if (acceptor_.joinable()) {
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &wake, 1);
    acceptor_.join();
  }
  // No connection is added from here on: the accept loop has ended.
  {
    const std::lock_guard lock(mutex_);
    // Wakes every blocked send and receive; the threads then close their sockets.
    for (Connection& connection : connections_) {
      if (connection.fd >= 0) ::shutdown(connection.fd, SHUT_RDWR);
    }
  }
  // Joined without the lock because each serve thread takes mutex_ in finish, and a held body
  // waits on it too.
  for (Connection& connection : connections_) {
    if (connection.thread.joinable()) connection.thread.join();
  }
  connections_.clear();
  // Each descriptor is reset to -1 so that a second stop closes nothing twice.
  for (int* fd : {&listener_, &wakeRead_, &wakeWrite_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void RawHttpServer::acceptLoop() {
  pollfd watched[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  while (!stopping()) {
    if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    accepted_.fetch_add(1);
    // Finished connections are joined before each new one starts, so connections_ does not grow
    // with every accept.
    reapFinished();
    startConnection(fd);
  }
}

void RawHttpServer::startConnection(int fd) {
  const std::lock_guard lock(mutex_);
  // Added under mutex_, so stop's shutdown pass sees every connection that has a thread.
  Connection& connection = connections_.emplace_back();
  connection.fd = fd;
  // List elements do not move, so the thread may keep a reference.
  connection.thread = std::thread([this, &connection] { serve(connection); });
}

void RawHttpServer::reapFinished() {
  std::list<Connection> finished;
  {
    const std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      const auto next = std::next(it);
      // splice moves the node without copying it, so the thread's reference to its Connection
      // stays valid.
      if (it->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  // A done thread touches nothing of the server any more.
  for (Connection& connection : finished) connection.thread.join();
}

void RawHttpServer::serve(Connection& connection) {
  const int fd = connection.fd;  // stays open until finish() below
  RequestReader reader(fd);
  if (behaviour_ == RawBehaviour::readBodyWhenReleased) {
    // Only this behaviour pauses between a request's head and its body.
    reader.beforeBody = [this, fd](int64_t alreadyRead) { holdBody(fd, alreadyRead); };
  }
  bool keepGoing = true;
  while (keepGoing && !stopping() && reader.readRequest()) keepGoing = answer(fd);
  // resetMidBody connections close with RST; all the others close normally.
  finish(connection, behaviour_ == RawBehaviour::resetMidBody);
}

bool RawHttpServer::answer(int fd) {
  switch (behaviour_) {
    case RawBehaviour::resetMidBody:
      // Announces 100 MiB, sends 256 KiB of it and returns false, so the reset in finish cuts the
      // body short.
      if (sendAll(fd, okHead(lengthHeader(HUGE_LENGTH)))) sendFiller(fd, RESET_AFTER_BYTES);
      return false;
    case RawBehaviour::stallAfterHeaders:
      // Blocks until stop, then returns false.
      if (sendAll(fd, okHead(lengthHeader(HUGE_LENGTH)))) stallUntilStopped();
      return false;
    case RawBehaviour::moreThanContentLength:
      // Announces 1000 bytes but sends 1 MiB; a true result keeps the keep-alive connection
      // reading.
      return sendAll(fd, okHead(lengthHeader(ANNOUNCED_SHORT_LENGTH))) &&
             sendFiller(fd, EXCESS_BODY_BYTES);
    case RawBehaviour::endlessChunked:
      // Sends chunks until stop or a failed send, so it always returns false and the chunked body
      // never ends.
      return sendAll(fd, okHead("Transfer-Encoding: chunked")) && sendEndlessChunks(fd);
    case RawBehaviour::informationalFirst:
      // Two interim answers, 100 and 103, come before the final 200 and its 1 MiB body.
      return sendAll(fd,
                     "HTTP/1.1 100 Continue\r\n\r\n"
                     "HTTP/1.1 103 Early Hints\r\nLink: </x>; rel=preload\r\n\r\n") &&
             sendAll(fd, okHead(lengthHeader(INFORMATIONAL_BODY_BYTES))) &&
             sendFiller(fd, INFORMATIONAL_BODY_BYTES);
    case RawBehaviour::closeAtOnce:
      // The request is read, then the socket closes without any answer.
      return false;
    case RawBehaviour::notHttp:
      // A line that is not HTTP is sent in place of an answer, then the connection closes.
      sendAll(fd, "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n");
      return false;
    case RawBehaviour::excessAfterFullRead:
      return sendExcessAfterFullRead(fd);
    case RawBehaviour::readBodyWhenReleased:
      // Sent only after holdBody has returned and the body has been dropped.
      return sendAll(fd, okHead(lengthHeader(0)));
  }
  return false;
}

bool RawHttpServer::sendFiller(int fd, int64_t count) const {
  const std::string& block = fillerBlock();
  while (count > 0 && !stopping()) {
    // For example, a count of 1 MiB goes out as four 256 KiB pieces.
    const size_t piece = static_cast<size_t>(std::min<int64_t>(count, block.size()));
    if (!sendAll(fd, std::string_view(block).substr(0, piece))) return false;
    count -= static_cast<int64_t>(piece);
  }
  // A stop before the count is reached returns false.
  return count == 0;
}

bool RawHttpServer::sendEndlessChunks(int fd) const {
  char size[16];
  // 65536 in base 16 is "10000", so each chunk starts with "10000\r\n".
  const auto [end, error] = std::to_chars(size, size + sizeof size, CHUNK_BYTES, 16);
  const std::string chunkHead = std::string(size, end) + "\r\n";
  const std::string_view chunk = std::string_view(fillerBlock()).substr(0, CHUNK_BYTES);
  while (!stopping()) {
    if (!sendAll(fd, chunkHead) || !sendAll(fd, chunk) || !sendAll(fd, "\r\n")) return false;
  }
  return false;
}

bool RawHttpServer::sendExcessAfterFullRead(int fd) const {
  constexpr size_t CURL_READ_BYTES = 16 * 1024;
  constexpr size_t EXCESS_BYTES = 64 * 1024;
  const std::string head = okHead(lengthHeader(FULL_READ_BODY_BYTES));
  // A padding header before the blank line that ends the head fills the read.
  const std::string start = head.substr(0, head.size() - 2);
  // The head, the padding header and the announced body add up to exactly CURL_READ_BYTES (16384),
  // and EXCESS_BYTES (64 KiB) follow beyond that. This holds only while fixed stays below 16384.
  const size_t fixed = start.size() + std::string_view("X-Padding: \r\n\r\n").size() +
                       static_cast<size_t>(FULL_READ_BODY_BYTES);
  std::string answer =
      start + "X-Padding: " + std::string(CURL_READ_BYTES - fixed, 'p') + "\r\n\r\n";
  answer.append(FULL_READ_BODY_BYTES + EXCESS_BYTES, 'x');
  return sendAll(fd, answer);
}

void RawHttpServer::holdBody(int fd, int64_t alreadyRead) {
  // Wait (no polling) until 32 KiB of the body are queued unread.
  const int lowWater = 32 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
  pollfd watched{fd, POLLIN, 0};
  // SO_RCVLOWAT keeps poll from reporting the socket readable before 32 KiB are queued. The 100 ms
  // timeout lets a stop be noticed, and 32 KiB already read with the head skips the wait.
  while (!stopping() && alreadyRead < lowWater && ::poll(&watched, 1, 100) == 0) {
  }
  // The low-water mark goes back to 1 byte; otherwise dropBody's later recv calls would block
  // until 32 KiB were queued.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
  std::unique_lock lock(mutex_);
  // Published under mutex_; the notify wakes waitHeld.
  heldFd_ = fd;
  heldAlreadyRead_ = alreadyRead;
  stopped_.notify_all();
  // Waits until release() or a stop. released_ is not cleared here, so after release() later
  // requests pass without waiting.
  stopped_.wait(lock, [this] { return released_ || stopping(); });
  // Cleared before the lock is released, so heldBodyBytes stops querying this socket once it
  // resumes.
  heldFd_ = -1;
}

bool RawHttpServer::waitHeld(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // True once a connection holds its body; false if none does within the timeout.
  return stopped_.wait_for(lock, timeout, [this] { return heldFd_ >= 0; });
}

std::optional<int64_t> RawHttpServer::heldBodyBytes() const {
  const std::lock_guard lock(mutex_);
  if (heldFd_ < 0) return std::nullopt;
  int queued = 0;
  // A failed FIONREAD gives nullopt, not a partial count.
  if (::ioctl(heldFd_, FIONREAD, &queued) != 0) return std::nullopt;
  // For example, 3000 bytes read with the head plus 62000 queued in the kernel give 65000.
  return heldAlreadyRead_ + queued;
}

void RawHttpServer::release() {
  const std::lock_guard lock(mutex_);
  released_ = true;
  stopped_.notify_all();
}

void RawHttpServer::stallUntilStopped() {
  std::unique_lock lock(mutex_);
  // Wakes only on stop; notifies from release() or holdBody recheck the predicate and sleep again.
  stopped_.wait(lock, [this] { return stopping(); });
}

void RawHttpServer::finish(Connection& connection, bool reset) {
  // Closing under mutex_ keeps stop's shutdown pass from reaching a descriptor that is closed or
  // already reused.
  const std::lock_guard lock(mutex_);
  if (reset) {
    // Closing with a zero linger time sends RST instead of FIN.
    const linger abort{1, 0};
    ::setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  ::close(connection.fd);
  // -1 makes stop skip this connection, and done lets reapFinished join its thread.
  connection.fd = -1;
  connection.done = true;
}

}  // namespace com::quorvex::qvxsdk::test
