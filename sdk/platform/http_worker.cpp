#include "sdk/platform/http_worker.h"

#include <asio/error.hpp>
#include <asio/system_error.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>

#include "sdk/platform/http_failure.h"
#include "sdk/platform/tcp_connection_info.h"

namespace com::quorvex::qvxsdk {

namespace {

/// Longest sleep in curl_multi_poll when nothing happens; wake-ups cut it short.
constexpr int IDLE_POLL_MS = 1000;

/// While an upload with a progress callback runs, its count is read and reported at every
/// multiple of this interval of the steady clock (wherever libcurl happens to be), so a
/// count is never more than that old, and samples taken on a steady period of their own
/// see a count of the same age every time. The reading itself costs next to nothing (see
/// tcp_connection_info.h); an idle wake-up of the thread costs about 0.1 ms of CPU, so an
/// upload held back by its link costs about 1% of a core, and a fast one nothing more, as
/// its socket wakes the thread far more often anyway.
constexpr std::chrono::milliseconds UPLOAD_REPORT_INTERVAL{10};

/// The first multiple of UPLOAD_REPORT_INTERVAL after `now`.
std::chrono::steady_clock::time_point nextReportTime(std::chrono::steady_clock::time_point now) {
  const auto ticks = now.time_since_epoch() / UPLOAD_REPORT_INTERVAL;
  return std::chrono::steady_clock::time_point(UPLOAD_REPORT_INTERVAL * (ticks + 1));
}

std::exception_ptr cancellation() {
  return std::make_exception_ptr(asio::system_error(asio::error::operation_aborted));
}

/// Makes sure that libcurl never hands the connection that `transfer` has just finished
/// on to another request unless it is clean. A connection that the server closed, or on
/// which bytes came after the end of the response (a body longer than announced, stray
/// bytes such as a CRLF behind the body), is poisoned: libcurl 7.88 checks a cached
/// connection only for an end of stream and takes pending bytes for a live connection,
/// so the next request would read the leftovers as its answer. Over TLS the leftovers
/// may sit in OpenSSL's buffer (read with the body's last record, never handed out),
/// where a peek on the socket cannot see them: the TLS layer is asked too. A poisoned
/// connection's descriptor is replaced in place (dup2, atomic, so the number stays valid
/// for libcurl) by one end of a socket pair whose other end is closed: the TCP
/// connection closes at once, and libcurl's check before any reuse reads an end of
/// stream, drops the connection and opens a fresh one. Bytes that arrive only after
/// this check are not seen; a server that sends them that late cannot be told apart from
/// one that starts the next answer early (the transfer streams send such a failed
/// request once more on a fresh connection). Runs on the connection's I/O thread, after
/// the transfer is done and before its handle is removed.
void dropUnlessClean(const HttpTransfer& transfer) {
  curl_socket_t socket = CURL_SOCKET_BAD;
  // Gives the socket only when the connection went back to the cache: only then is the
  // TLS state that the transfer noted still the live connection's.
  if (curl_easy_getinfo(transfer.easy(), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK) return;
  if (socket == CURL_SOCKET_BAD) return;
  char byte = 0;
  if (::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 &&
      (errno == EAGAIN || errno == EWOULDBLOCK) && !transfer.tlsBytesLeft()) {
    return;  // clean: open, nothing pending
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    ::shutdown(socket, SHUT_RDWR);  // the next best thing: at least no more bytes go out
    return;
  }
  ::close(pair[1]);
  ::dup2(pair[0], socket);
  ::fcntl(socket, F_SETFD, FD_CLOEXEC);  // dup2 clears it
  ::close(pair[0]);
}

/// The round-trip time of the connection that `easy` has just finished on, while libcurl
/// still gives its socket (a kept connection, before the handle is removed).
std::optional<int64_t> connectionRoundTripUs(CURL* easy) {
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK) return std::nullopt;
  if (socket == CURL_SOCKET_BAD) return std::nullopt;
  return readTcpConnectionInfo(socket).roundTripUs;
}

}  // namespace

HttpWorker::HttpWorker() : multi_((ensureCurlInitialised(), curl_multi_init())) {
  if (!multi_) throw std::bad_alloc();
  thread_ = std::thread([this] { run(); });
}

HttpWorker::~HttpWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_.get());
  thread_.join();
  // The thread has ended: its sockets may be touched here.
  for (auto& [id, transfer] : running_) {
    curl_multi_remove_handle(multi_.get(), transfer->easy());
    transfer->leaveConnection();
    // The event loop that awaits it is gone by now: never touch its handler.
    (void)transfer->completion.release();
  }
  running_.clear();
  for (Command& command : commands_) {
    if (command.transfer) (void)command.transfer->completion.release();
  }
}

void HttpWorker::add(std::unique_ptr<HttpTransfer> transfer) {
  load_.fetch_add(1, std::memory_order_relaxed);
  push(Command{std::move(transfer), 0, nullptr});
}

void HttpWorker::cancel(uint64_t id) {
  push(Command{nullptr, id, nullptr});
}

void HttpWorker::release(std::shared_ptr<HttpConnectionPool> pool) {
  push(Command{nullptr, 0, std::move(pool)});
}

void HttpWorker::push(Command command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  curl_multi_wakeup(multi_.get());
}

void HttpWorker::run() {
  while (runCommands()) {
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    const bool uploading = reportUploads();
    collectFinished();
    int timeoutMs = IDLE_POLL_MS;
    if (uploading) {
      // Rounded up, so that the wake-up is at or just after the report time.
      const auto wait = nextUploadReport_ - std::chrono::steady_clock::now();
      const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
      timeoutMs = static_cast<int>(std::clamp<int64_t>(waitMs, 0, IDLE_POLL_MS));
    }
    curl_multi_poll(multi_.get(), nullptr, 0, timeoutMs, nullptr);
  }
}

bool HttpWorker::reportUploads() {
  bool uploading = false;
  for (const auto& [id, transfer] : running_) uploading = uploading || transfer->reportsUpload();
  if (!uploading) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextUploadReport_) return true;
  nextUploadReport_ = nextReportTime(now);
  std::vector<uint64_t> refused;
  for (const auto& [id, transfer] : running_) {
    if (transfer->reportsUpload() && !transfer->reportUpload()) refused.push_back(id);
  }
  for (const uint64_t id : refused) abort(id, std::make_exception_ptr(progressCancelFailure()));
  return true;
}

bool HttpWorker::runCommands() {
  std::vector<Command> commands;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    commands.swap(commands_);
  }
  for (Command& command : commands) {
    if (command.transfer) {
      start(std::move(command.transfer));
    } else if (command.pool) {
      releasePool(std::move(command.pool));
    } else {
      abort(command.cancelId, cancellation());
    }
  }
  return true;
}

void HttpWorker::start(std::unique_ptr<HttpTransfer> transfer) {
  transfer->attachPool();
  const CURLMcode added = curl_multi_add_handle(multi_.get(), transfer->easy());
  if (added != CURLM_OK) {
    const Failure failure("HttpException",
                          std::string("Cannot start the request: ") + curl_multi_strerror(added));
    complete(std::move(transfer), std::make_exception_ptr(failure), HttpResponse{});
    return;
  }
  const uint64_t id = transfer->id();
  running_.emplace(id, std::move(transfer));
}

void HttpWorker::abort(uint64_t id, std::exception_ptr failure) {
  const auto found = running_.find(id);
  if (found == running_.end()) return;  // already completed
  std::unique_ptr<HttpTransfer> transfer = std::move(found->second);
  running_.erase(found);
  // Removing a transfer in the middle closes its connection.
  curl_multi_remove_handle(multi_.get(), transfer->easy());
  complete(std::move(transfer), std::move(failure), HttpResponse{});
}

void HttpWorker::releasePool(std::shared_ptr<HttpConnectionPool> pool) {
  std::vector<uint64_t> ids;
  for (const auto& [id, transfer] : running_) {
    if (transfer->pool() == pool) ids.push_back(id);
  }
  for (const uint64_t id : ids) abort(id, std::make_exception_ptr(closedClientFailure()));
  pool.reset();  // the last owner: the share handle closes its connections here
}

void HttpWorker::collectFinished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    void* owner = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
    finish(static_cast<HttpTransfer*>(owner)->id(), message->data.result);
  }
}

void HttpWorker::finish(uint64_t id, CURLcode code) {
  const auto found = running_.find(id);
  if (found == running_.end()) return;
  std::unique_ptr<HttpTransfer> transfer = std::move(found->second);
  running_.erase(found);
  // With another transfer of the same pool running, the connection may already be in its
  // hands (libcurl hands a freed connection on within the same perform call): leave it.
  const bool poolIdle = std::none_of(running_.begin(), running_.end(), [&](const auto& other) {
    return other.second->pool() == transfer->pool();
  });
  // Read while the descriptor is still the connection's: dropUnlessClean may replace it.
  const std::optional<int64_t> roundTripUs = connectionRoundTripUs(transfer->easy());
  transfer->leaveConnection();
  if (poolIdle) dropUnlessClean(*transfer);
  curl_multi_remove_handle(multi_.get(), transfer->easy());
  HttpResponse response;
  std::exception_ptr failure = transfer->outcome(code, response);
  response.roundTripUs = roundTripUs;
  complete(std::move(transfer), std::move(failure), std::move(response));
}

void HttpWorker::complete(std::unique_ptr<HttpTransfer> transfer, std::exception_ptr failure,
                          HttpResponse response) {
  std::unique_ptr<HttpCompletion> completion = std::move(transfer->completion);
  // Free the request's state (and return its connection) before the caller resumes.
  transfer->leaveConnection();
  transfer.reset();
  load_.fetch_sub(1, std::memory_order_relaxed);
  completion->complete(std::move(failure), std::move(response));
}

namespace {

int& configuredWorkerCount() {
  static int count = 0;  // 0: defaultWorkerCount()
  return count;
}

// One I/O thread per concurrent transfer stream (six downloads) and one for the loss
// probe: decrypting TLS takes a core per stream, and an idle thread only waits in poll.
int defaultWorkerCount() {
  return 7;
}

class HttpWorkers {
 public:
  explicit HttpWorkers(int count) {
    for (int i = 0; i < count; ++i) workers_.push_back(std::make_unique<HttpWorker>());
  }

  HttpWorker& leastLoaded() {
    // Start the search at a rotating place so that idle workers take turns.
    const size_t first = next_.fetch_add(1, std::memory_order_relaxed);
    HttpWorker* best = nullptr;
    int bestLoad = std::numeric_limits<int>::max();
    for (size_t i = 0; i < workers_.size(); ++i) {
      HttpWorker& worker = *workers_[(first + i) % workers_.size()];
      if (worker.load() < bestLoad) {
        best = &worker;
        bestLoad = worker.load();
      }
    }
    return *best;
  }

 private:
  std::vector<std::unique_ptr<HttpWorker>> workers_;
  std::atomic<size_t> next_{0};
};

}  // namespace

HttpWorker& leastLoadedHttpWorker() {
  static HttpWorkers workers(configuredWorkerCount() > 0 ? configuredWorkerCount()
                                                         : defaultWorkerCount());
  return workers.leastLoaded();
}

void setHttpWorkerCount(int count) {
  configuredWorkerCount() = count;
}

}  // namespace com::quorvex::qvxsdk
