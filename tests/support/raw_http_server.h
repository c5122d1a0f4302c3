// A tiny HTTP/1.1 server on plain POSIX sockets that misbehaves at the byte level, for
// tests of how the HTTP client copes with hostile servers: connections reset mid-body,
// answers that stall, bodies longer than announced, endless bodies, informational answers
// and connections closed without an answer. cpp-httplib cannot produce these.
//
// Every connection runs on a thread of its own; a request body announced by
// Content-Length is read and dropped before the answer. Body bytes come from one shared
// block, so endless or huge bodies cost no memory.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace com::quorvex::qvxsdk::test {

/// What a RawHttpServer does on every connection, after reading a request head.
enum class RawBehaviour {
  /// 200, Content-Length 100 MiB, 256 KiB of the body, then a reset (RST) of the
  /// connection.
  resetMidBody,
  /// 200, Content-Length 100 MiB, then nothing until the server stops.
  stallAfterHeaders,
  /// 200, Content-Length 1000, then 1 MiB of body bytes; then reads the next request on
  /// the connection.
  moreThanContentLength,
  /// 200, chunked, 64 KiB chunks until the peer closes or the server stops.
  endlessChunked,
  /// "100 Continue" and "103 Early Hints" (with a Link header), then a 200 with a 1 MiB
  /// body; serves the next request on the same connection.
  informationalFirst,
  /// Closes the connection right after the request head, answering nothing.
  closeAtOnce,
  /// Answers with another protocol's greeting (an SSH server's) and closes.
  notHttp,
  /// 200 whose head and announced body of FULL_READ_BODY_BYTES together fill exactly one
  /// read of libcurl's default 16 KiB buffer, sent in one write with 64 KiB of excess
  /// bytes behind them, so that the excess stays in the socket after the response has
  /// been read; then reads the next request on the connection.
  excessAfterFullRead,
  /// Reads a request head and then none of the body until release() (its sockets keep
  /// little unread: a 64 KiB receive buffer); once at least 32 KiB of the body wait
  /// unread, waitHeld() returns. After release() it reads the body and answers 200 with
  /// an empty body.
  readBodyWhenReleased,
};

/// The body length announced by RawBehaviour::excessAfterFullRead.
inline constexpr int64_t FULL_READ_BODY_BYTES = 16000;

class RawHttpServer {
 public:
  /// Listens on 127.0.0.1 at an ephemeral port and serves every connection on a thread
  /// of its own. Throws std::runtime_error when it cannot listen.
  explicit RawHttpServer(RawBehaviour behaviour);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  /// Ends every stall and endless body at once, closes the listener and every connection
  /// (also those a client keeps open) and joins all threads. Idempotent.
  void stop();

  int port() const { return port_; }
  /// "http://127.0.0.1:<port>"
  std::string baseUrl() const;
  int64_t acceptedConnections() const { return accepted_.load(); }

  /// readBodyWhenReleased: waits until a request's body is held; false after `timeout`.
  bool waitHeld(std::chrono::milliseconds timeout);
  /// readBodyWhenReleased: body bytes of the held request that have reached the server
  /// (read with the head, or waiting in its socket); none when no body is held.
  std::optional<int64_t> heldBodyBytes() const;
  /// readBodyWhenReleased: lets the held request go on, and every later one.
  void release();

 private:
  struct Connection {
    int fd = -1;  // -1 once its thread has closed it; guarded by mutex_
    bool done = false;
    std::thread thread;
  };

  void acceptLoop();
  void startConnection(int fd);
  /// Joins the threads of connections that have ended.
  void reapFinished();
  void serve(Connection& connection);
  /// Answers one request; false when the connection is to end.
  bool answer(int fd);
  /// Sends `count` filler bytes; false when the connection broke.
  bool sendFiller(int fd, int64_t count) const;
  bool sendEndlessChunks(int fd) const;
  bool sendExcessAfterFullRead(int fd) const;
  /// readBodyWhenReleased: holds the body until release(); `alreadyRead` body bytes came
  /// with the head.
  void holdBody(int fd, int64_t alreadyRead);
  /// Waits until the server stops.
  void stallUntilStopped();
  void finish(Connection& connection, bool reset);
  bool stopping() const { return stopping_.load(); }

  const RawBehaviour behaviour_;
  int listener_ = -1;
  int wakeRead_ = -1;   // the accept loop's stop signal: a pipe
  int wakeWrite_ = -1;  // written once by stop()
  int port_ = 0;
  std::atomic<int64_t> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  std::mutex stopMutex_;  // serialises stop()
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::list<Connection> connections_;
  int heldFd_ = -1;              // guarded by mutex_
  int64_t heldAlreadyRead_ = 0;  // guarded by mutex_
  bool released_ = false;        // guarded by mutex_
};

}  // namespace com::quorvex::qvxsdk::test
