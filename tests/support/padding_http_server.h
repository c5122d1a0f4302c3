// An HTTP/1.1 server, plain or over TLS, that sends two stray bytes ("\r\n") behind each
// answer, as some servers pad their responses: either at once, right behind the answer
// (in the same write, so over TLS in the same record), or late, once the next request
// on the connection has arrived and just before that request's answer. A client that
// reuses the connection reads the pad as the start of its next answer.
//
// Every request gets 200 with a body of `bodyBytes` (a POST's body is read and dropped
// first), except that requests can be scripted by their number (counted over all
// connections): from `failFrom` on they get 500 (so a stream of chunk requests ends with
// that status once it has gone that far), from `closeFrom` on the connection is closed
// without an answer, from `silentFrom` on no answer comes at all. Every connection runs
// on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace com::quorvex::qvxsdk::test {

class TestCertificates;
class TlsServerContext;

enum class PadTiming {
  atOnce,            ///< right behind each answer
  beforeNextAnswer,  ///< behind each answer, but sent only when the next request has come
};

struct PaddingServerOptions {
  PadTiming timing = PadTiming::atOnce;
  /// Serve over TLS with these certificates (kept by the caller); plain HTTP when null.
  const TestCertificates* tls = nullptr;
  /// Larger than one TLS record, so that the last record carries the body's end and the pad.
  int64_t bodyBytes = 100000;
  /// The 1-based number of the first request answered with 500; 0: never.
  int64_t failFrom = 0;
  /// The first request whose connection is closed without an answer; 0: never.
  int64_t closeFrom = 0;
  /// The first request that gets no answer (until the server stops); 0: never.
  int64_t silentFrom = 0;
};

class PaddingHttpServer {
 public:
  /// Listens on 127.0.0.1 at an ephemeral port. Throws std::runtime_error when it cannot.
  explicit PaddingHttpServer(PaddingServerOptions options);
  ~PaddingHttpServer();
  PaddingHttpServer(const PaddingHttpServer&) = delete;
  PaddingHttpServer& operator=(const PaddingHttpServer&) = delete;

  /// "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string baseUrl() const;
  int64_t acceptedConnections() const { return accepted_.load(); }
  /// Requests answered so far, over all connections.
  int64_t requests() const { return requests_.load(); }

  /// A request that the server read whole, head and body, whatever it did then.
  struct ReadRequest {
    int64_t connection = 0;    ///< the connection's number, from 1 in the order accepted
    int64_t onConnection = 0;  ///< the request's number on its connection, from 1
    int64_t bodyBytes = 0;
  };
  /// Every request read so far, in the order read.
  std::vector<ReadRequest> readRequests() const;

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
  };

  void acceptLoop();
  void serve(int fd, int64_t connection);

  const PaddingServerOptions options_;
  std::unique_ptr<TlsServerContext> tls_;
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> accepted_{0};
  std::atomic<int64_t> requests_{0};
  mutable std::mutex mutex_;
  std::list<Connection> connections_;  // guarded by mutex_
  std::vector<ReadRequest> read_;      // guarded by mutex_
  std::thread acceptor_;
};

}  // namespace com::quorvex::qvxsdk::test
