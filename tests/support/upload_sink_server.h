// A one-connection HTTP(S) server on 127.0.0.1 for tests of how an upload is counted: it
// takes one POST and either reads its body from the socket at a steady rate, or answers
// at once and never reads the body. Over HTTPS it decrypts from a memory buffer that it
// fills from the socket itself, so that in both schemes the bytes leave the socket (and
// TCP's window opens) at exactly the pace it sets, not a TLS record at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace com::quorvex::qvxsdk::test {

class TestCertificates;
class TlsServerContext;

enum class UploadSink {
  /// Reads the body at `bytesPerSecond` (bytes off the socket, counted from the end of
  /// the request head), then answers 200 with `Connection: close`.
  readAtRate,
  /// Answers 200 with `Connection: close` right after the request head and never reads
  /// the body; closes once the test has counted what arrived (receivedBytes()).
  answerAtOnce,
  /// Answers 200 (keeping the connection) right after each request head, then reads that
  /// body at `bytesPerSecond`, then serves the next request on the connection: a body
  /// that is still crossing the link after its response.
  answerFirstThenRead,
};

struct UploadSinkOptions {
  UploadSink sink = UploadSink::readAtRate;
  /// HTTPS with the certificate of `certificates` (which must outlive the server).
  const TestCertificates* certificates = nullptr;
  int64_t bytesPerSecond = 2'000'000;
  /// The connection's receive buffer (SO_RCVBUF): small, so that TCP's window follows the
  /// reads.
  int receiveBufferBytes = 16 * 1024;
};

class UploadSinkServer {
 public:
  /// Listens at once; serves the first connection on a thread of its own. Throws
  /// std::runtime_error when it cannot listen.
  explicit UploadSinkServer(UploadSinkOptions options);
  /// Ends the connection (and any wait) at once and joins the thread.
  ~UploadSinkServer();
  UploadSinkServer(const UploadSinkServer&) = delete;
  UploadSinkServer& operator=(const UploadSinkServer&) = delete;

  /// "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>"
  std::string baseUrl() const;
  /// answerAtOnce: every byte that reached the connection's socket (TCP's own count of
  /// bytes received, the request head and, over HTTPS, the handshake included), read
  /// after the answer went out; then lets the connection close. None when no request
  /// came within `timeout`.
  std::optional<int64_t> receivedBytes(std::chrono::milliseconds timeout);

  /// readAtRate: when the body bytes were taken off the socket (raw bytes since the end
  /// of the head, at each read), so that a test can compare with what really happened
  /// when a loaded machine delays the pace.
  struct Read {
    std::chrono::steady_clock::time_point at;
    int64_t total = 0;
  };
  std::vector<Read> reads() const;

 private:
  class Connection;

  void serve();
  void serveConnection(Connection& connection);
  /// Reads exactly `length` body bytes at the configured pace, leaving what follows them;
  /// false when the connection broke.
  bool readBodyAtPace(Connection& connection, int64_t length);
  bool stopping() const { return stopping_.load(); }

  const UploadSinkOptions options_;
  std::unique_ptr<TlsServerContext> tls_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int connectionFd_ = -1;            // guarded by mutex_
  std::optional<int64_t> received_;  // guarded by mutex_
  std::vector<Read> reads_;          // guarded by mutex_
  bool countWanted_ = false;         // guarded by mutex_
  std::thread thread_;
};

}  // namespace com::quorvex::qvxsdk::test
