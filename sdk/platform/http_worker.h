// An I/O thread of the HTTP client: one libcurl multi handle driven with
// curl_multi_perform and curl_multi_poll. Other threads hand it commands (start a
// transfer, cancel one, release a client's connections) through a queue and wake it
// with curl_multi_wakeup; it completes every transfer by posting the outcome to the
// awaiting coroutine's executor.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "sdk/platform/curl_handles.h"
#include "sdk/platform/http_connection_pool.h"
#include "sdk/platform/http_transfer.h"

namespace com::quorvex::qvxsdk {

class HttpWorker {
 public:
  HttpWorker();
  /// Stops the thread and joins it. Transfers still running are dropped without
  /// completing (only at process exit).
  ~HttpWorker();
  HttpWorker(const HttpWorker&) = delete;
  HttpWorker& operator=(const HttpWorker&) = delete;

  /// Starts a transfer whose completion is set. Any thread.
  void add(std::unique_ptr<HttpTransfer> transfer);
  /// Aborts the transfer with this id, if it still runs: it completes with
  /// operation_aborted. Any thread.
  void cancel(uint64_t id);
  /// Aborts the pool's running transfers and frees the pool on this thread, which
  /// closes its connections. Any thread.
  void release(std::shared_ptr<HttpConnectionPool> pool);
  /// Transfers started and not yet completed.
  int load() const { return load_.load(std::memory_order_relaxed); }

 private:
  struct Command {
    std::unique_ptr<HttpTransfer> transfer;    // start
    uint64_t cancelId = 0;                     // cancel
    std::shared_ptr<HttpConnectionPool> pool;  // release
  };

  void push(Command command);
  void run();
  bool runCommands();
  /// Reports the count of every running upload with a progress callback when the next
  /// report time has come; cancels those whose callback refuses. True while any runs.
  bool reportUploads();
  void start(std::unique_ptr<HttpTransfer> transfer);
  void abort(uint64_t id, std::exception_ptr failure);
  void releasePool(std::shared_ptr<HttpConnectionPool> pool);
  void collectFinished();
  void finish(uint64_t id, CURLcode code);
  void complete(std::unique_ptr<HttpTransfer> transfer, std::exception_ptr failure,
                HttpResponse response);

  CurlMulti multi_;
  std::mutex mutex_;
  std::vector<Command> commands_;                                        // guarded by mutex_
  bool stopping_ = false;                                                // guarded by mutex_
  std::unordered_map<uint64_t, std::unique_ptr<HttpTransfer>> running_;  // I/O thread only
  std::atomic<int> load_{0};
  std::chrono::steady_clock::time_point nextUploadReport_{};  // I/O thread only
  std::thread thread_;
};

/// The least busy I/O thread (the threads start at the first call and live until the
/// process ends).
HttpWorker& leastLoadedHttpWorker();

/// The number of I/O threads; takes effect only before the first request.
void setHttpWorkerCount(int count);

}  // namespace com::quorvex::qvxsdk
