// The connections of one HTTP client: a libcurl share handle that holds the client's own
// connection cache, so that a fresh client opens fresh connections and the requests of
// one client reuse each other's.
#pragma once

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "sdk/platform/curl_handles.h"

namespace com::quorvex::qvxsdk {

class HttpWorker;

/// A transfer that reads the state of the socket it was given; told before the socket
/// goes to another transfer or is closed.
class HttpSocketUser {
 public:
  /// The socket is about to be closed or handed to another transfer: last chance to
  /// read it. Runs inside libcurl's callbacks: must not call libcurl.
  virtual void leaveSocket() = 0;

 protected:
  ~HttpSocketUser() = default;
};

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

  /// Makes libcurl open and close the sockets of `easy` through this pool, so that it
  /// knows exactly which descriptors are its live sockets: a number is forgotten before
  /// it is closed, so a later socket given the same number is never taken for the old
  /// one. A connection keeps the pool of the transfer that opened it, and lives in the
  /// pool's cache, so the pool outlives it.
  void trackSockets(CURL* easy);
  /// The pool's live socket connected from `localIp`:`localPort` to `peerIp`:`peerPort`
  /// (addresses as text, as libcurl names them: see isSocketEndpoint()), or
  /// CURL_SOCKET_BAD. The whole pair, as two sockets may share a local port when their
  /// peers differ. I/O thread only.
  curl_socket_t socketBetween(std::string_view localIp, int localPort, std::string_view peerIp,
                              int peerPort) const;
  /// Gives `socket` (a live socket of the pool) to `user`; its former user leaves it
  /// first. I/O thread only.
  void claim(curl_socket_t socket, HttpSocketUser* user);
  /// `user` no longer reads any socket (it leaves without being told). I/O thread only.
  void unclaim(const HttpSocketUser* user);
  /// Where the last upload count on `socket` stopped (UploadByteCount::countedUpTo()):
  /// the next upload on it counts from there what that one's server acknowledged only
  /// after its response. None: no upload counted on it yet. I/O thread only.
  std::optional<int64_t> countedUpTo(curl_socket_t socket) const;
  void setCountedUpTo(curl_socket_t socket, int64_t position);

 private:
  struct LiveSocket {
    curl_socket_t socket = CURL_SOCKET_BAD;
    HttpSocketUser* user = nullptr;
    std::optional<int64_t> countedUpTo;
  };

  static curl_socket_t openSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int closeSocket(void* self, curl_socket_t socket);
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  // One lock per kind of shared data: libcurl may hold two kinds at once.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  std::vector<LiveSocket> sockets_;  // exactly the open ones
  CurlShare share_;  // after what its connections' callbacks touch, so that it goes first
};

}  // namespace com::quorvex::qvxsdk
