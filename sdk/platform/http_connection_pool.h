// The connections of one HTTP client: a libcurl share handle that holds the client's own
// connection cache, so that a fresh client opens fresh connections and the requests of
// one client reuse each other's.
#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <vector>

#include "sdk/platform/curl_handles.h"

namespace com::quorvex::qvxsdk {

class HttpWorker;

class HttpConnectionPool {
 public:
  HttpConnectionPool();
  /// Closes the cached connections. Must run on the pool's worker thread once no
  /// transfer uses the pool any more (or anywhere when the pool was never used).
  ~HttpConnectionPool() = default;
  HttpConnectionPool(const HttpConnectionPool&) = delete;
  HttpConnectionPool& operator=(const HttpConnectionPool&) = delete;

  CURLSH* handle() const { return share_.get(); }

  /// The I/O thread that runs every transfer of this pool, chosen at the first request.
  /// Connections of one cache must never be used by two threads at once, so a pool
  /// stays on one worker. Event-loop thread only.
  HttpWorker* worker = nullptr;

  /// Notes a socket that libcurl opened for a connection of this pool. I/O thread only.
  void remember(curl_socket_t socket);
  /// The pool's socket whose local port is `localPort` (the connection that a transfer
  /// was given), or CURL_SOCKET_BAD. Forgets sockets that are gone. I/O thread only.
  curl_socket_t socketAt(int localPort);

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  // One lock per kind of shared data: libcurl may hold two kinds at once.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  std::vector<curl_socket_t> sockets_;  // may hold closed ones until socketAt() runs
  CurlShare share_;
};

}  // namespace com::quorvex::qvxsdk
