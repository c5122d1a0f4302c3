// The connections of one HTTP client: a libcurl share handle that holds the client's own
// connection cache, so that a fresh client opens fresh connections and the requests of
// one client reuse each other's.
#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>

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

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  // One lock per kind of shared data: libcurl may hold two kinds at once.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  CurlShare share_;
};

}  // namespace com::quorvex::qvxsdk
