// Helpers for the tests of the transfer streams, phases and the loss measurement: clocks
// the tests drive, an output that tests can wait on, the trust of the local test
// service's CA, and a bounded run of the event loop.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/this_coro.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sdk/platform/clock.h"
#include "sdk/platform/output.h"
#include "sdk/platform/runtime.h"
#include "sdk/platform/state_holder.h"

namespace com::quorvex::qvxsdk::throughput_test {

/// A clock the test sets by hand. The wall clock can follow a script of request
/// durations: each pair of readings (a request's start and end) is `duration` apart.
class ManualClock final : public Clock {
 public:
  int64_t monotonicMs() override { return monotonic; }
  WallTime wallNow() override {
    std::lock_guard lock(mutex_);
    const int64_t now = wallMs_;
    if (!advances_.empty()) {
      wallMs_ += advances_.front();
      advances_.pop_front();
    }
    return {now / 1000, static_cast<int32_t>(now % 1000) * 1'000'000};
  }
  /// The next requests take these durations (the wall clock moves on by each between
  /// a request's two readings, and stands still between requests).
  void scriptDurations(const std::vector<int64_t>& durations) {
    std::lock_guard lock(mutex_);
    for (int64_t d : durations) {
      advances_.push_back(d);
      advances_.push_back(0);
    }
  }

  int64_t monotonic = 1'000'000;

 private:
  std::mutex mutex_;
  int64_t wallMs_ = 1'700'000'000'000;
  std::deque<int64_t> advances_;
};

/// The system clocks with the monotonic one running `factor` times faster: phase time
/// limits pass quickly while everything else (sleeps, the network) runs in real time.
class FastMonotonicClock final : public Clock {
 public:
  explicit FastMonotonicClock(int64_t factor)
      : factor_(factor), origin_(systemClock().monotonicMs()) {}
  int64_t monotonicMs() override {
    return origin_ + (systemClock().monotonicMs() - origin_) * factor_;
  }
  WallTime wallNow() override { return systemClock().wallNow(); }

 private:
  int64_t factor_;
  int64_t origin_;
};

/// Collects the output as lines; safe from any thread.
class LineOutput final : public Output {
 public:
  void write(std::string_view text) override {
    std::shared_ptr<StateHolder<int32_t>> count;
    {
      std::lock_guard lock(mutex_);
      text_.append(text);
      if (watchCount_ && text.starts_with(watched_)) count = watchCount_;
    }
    if (count) count->set(count->value() + 1);
  }
  /// From now on counts the lines that begin with `prefix` on `count`, so that a task can
  /// wait for them. Only for lines written on the event loop.
  void watch(std::string prefix, std::shared_ptr<StateHolder<int32_t>> count) {
    std::lock_guard lock(mutex_);
    watched_ = std::move(prefix);
    watchCount_ = std::move(count);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    std::istringstream in(text_);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  /// The lines that begin with `prefix`, in order.
  std::vector<std::string> linesStartingWith(std::string_view prefix) const {
    std::vector<std::string> result;
    for (auto& line : lines()) {
      if (line.rfind(prefix, 0) == 0) result.push_back(line);
    }
    return result;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
  std::string watched_;
  std::shared_ptr<StateHolder<int32_t>> watchCount_;
};

/// Makes the HTTP clients trust `caFile` (the local test service's CA) for its lifetime.
class TrustedCa {
 public:
  explicit TrustedCa(const std::string& caFile) {
    if (const char* old = std::getenv("SSL_CERT_FILE")) saved_ = old;
    ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
  }
  ~TrustedCa() {
    if (saved_) {
      ::setenv("SSL_CERT_FILE", saved_->c_str(), 1);
    } else {
      ::unsetenv("SSL_CERT_FILE");
    }
  }
  TrustedCa(const TrustedCa&) = delete;
  TrustedCa& operator=(const TrustedCa&) = delete;

 private:
  std::optional<std::string> saved_;
};

/// A bare listener on 127.0.0.1 that takes one connection, keeps the request line, sends
/// `reply` and closes. Gives up after five seconds without a request.
class OneShotListener {
 public:
  explicit OneShotListener(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("listener setup failed");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneShotListener() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  OneShotListener(const OneShotListener&) = delete;
  OneShotListener& operator=(const OneShotListener&) = delete;

  int port() const { return port_; }
  /// The request line without its line end; waits for the connection to be served.
  std::string requestLine() {
    if (thread_.joinable()) thread_.join();
    return request_.substr(0, request_.find("\r\n"));
  }

 private:
  static bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 5000) == 1;
  }
  void serve() {
    if (!readable(fd_)) return;
    const int connection = ::accept(fd_, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    while (request_.find("\r\n\r\n") == std::string::npos && readable(connection)) {
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      request_.append(buffer, static_cast<size_t>(n));
    }
    [[maybe_unused]] const ssize_t sent = ::write(connection, reply_.data(), reply_.size());
    ::close(connection);
  }

  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

/// Runs `body` on a fresh event loop; after `limit` it is cancelled. Returns false when
/// the limit cut it short. Returns once every task started in the loop has ended.
inline bool runBounded(std::chrono::milliseconds limit,
                       std::function<asio::awaitable<void>()> body) {
  auto finished = std::make_shared<bool>(false);
  runEventLoop([&]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Scope scope(executor);
    Job work = scope.launch(body());
    auto guard = [](Job target, int64_t ms) -> asio::awaitable<void> {
      co_await sleepMs(ms);
      target.cancel();
    };
    Job timer = scope.launch(guard(work, limit.count()));
    co_await work.join();
    *finished = timer.isActive();  // the timer has ended only when it fired
    timer.cancel();
    co_await scope.join();
  });
  return *finished;
}

namespace detail {

template <class T, class Pred>
struct Watcher {
  Pred pred;
  std::vector<T>* seen;
  Job self;
  std::optional<T> match;
  asio::awaitable<void> operator()(T value) {
    if (seen) seen->push_back(value);
    if (!match && pred(value)) {
      match = value;
      self.cancel();
    }
    co_return;
  }
};

template <class Holder, class W>
asio::awaitable<void> watch(std::shared_ptr<Holder> holder, std::shared_ptr<W> watcher) {
  co_await holder->subscribe(*watcher);
}

}  // namespace detail

/// Follows `holder` until a value satisfies `pred` and returns that value; every value
/// seen on the way is appended to `seen` when given.
template <class T, class Pred>
asio::awaitable<T> waitFor(std::shared_ptr<StateHolder<T>> holder, Pred pred,
                           std::vector<T>* seen = nullptr) {
  auto watcher = std::make_shared<detail::Watcher<T, Pred>>(
      detail::Watcher<T, Pred>{std::move(pred), seen, Job{}, std::nullopt});
  const Executor executor = co_await asio::this_coro::executor;
  Job job = launch(executor, detail::watch(holder, watcher));
  watcher->self = job;
  // Our own cancellation must not leave the watcher running: the loop would never end.
  struct CancelOnExit {
    Job job;
    ~CancelOnExit() { job.cancel(); }
  } cancelOnExit{job};
  co_await job.join();
  co_return *watcher->match;
}

}  // namespace com::quorvex::qvxsdk::throughput_test
