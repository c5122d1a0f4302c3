// The task runtime every engine operation runs on: one event loop on the calling thread,
// C++20 coroutines (asio::awaitable) as tasks, child tasks that start only when their
// starter next waits, scopes, cancellation at the next wait, and a cancellable sleep.
//
// Rules the rest of the program relies on:
// - launch() only schedules: the child's body first runs when the launching task next
//   waits (or ends). Output order depends on this.
// - cancel() is terminal and sticky: the task's current or next wait fails with a
//   cancellation (asio::system_error, asio::error::operation_aborted), and so does every
//   wait after it. isCancellation() in failure.h recognises it.
// - A failure other than a cancellation that escapes a launched task is fatal
//   (fatalFailure below): nothing in this program lets one escape on purpose.
// - Coroutine parameters are taken by value: a child must never hold a reference into
//   its starter's frame.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace com::quorvex::qvxsdk {

using Executor = asio::any_io_executor;

/// Runs the task made by `top` on the calling thread and returns once it and every task
/// started in it have ended. A failure that escapes `top` is fatal.
void runEventLoop(std::function<asio::awaitable<void>()> top);

/// The handle of a launched task. Copies refer to the same task.
class Job {
 public:
  Job() = default;
  /// Asks the task to stop: its current or next wait fails with a cancellation. A task
  /// cancelled before it first ran never runs its body. Safe to call more than once and
  /// after the end. Event-loop thread only.
  void cancel();
  /// True from the launch until the task has ended.
  bool isActive() const;
  /// Waits until the task has ended, whichever way. Returns at once when it has.
  asio::awaitable<void> join();

  struct State;  // shared between handles and the running task

 private:
  friend Job launch(const Executor& executor, asio::awaitable<void> body);
  std::shared_ptr<State> state_;
};

/// Starts `body` as a task on `executor` (the loop of the calling task:
/// `co_await asio::this_coro::executor`). Starting only schedules it.
Job launch(const Executor& executor, asio::awaitable<void> body);

/// A set of child tasks that belong to one parent. Destroying the scope cancels the
/// children that are still running (they end at their next wait).
class Scope {
 public:
  explicit Scope(Executor executor);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  /// Launches a child (only schedules it) and keeps its handle.
  Job launch(asio::awaitable<void> body);
  /// Cancels every child that is still running.
  void cancelAll();
  /// Waits until every child has ended, also children launched while waiting. When the
  /// waiting task is cancelled, cancels the children, waits for them to end and then
  /// fails with the cancellation.
  asio::awaitable<void> join();

 private:
  Executor executor_;
  std::vector<Job> children_;
};

/// Waits `ms` milliseconds (0 or less: no delay, but still a wait). Cancellable.
asio::awaitable<void> sleepMs(int64_t ms);

/// Yields to the other tasks of the loop once (a wait that takes no time). Cancellable.
asio::awaitable<void> yieldNow();

/// A failure that nothing handles: a notice on standard output, the description and a
/// call trace on standard error, then abort().
[[noreturn]] void fatalFailure(std::exception_ptr failure);

}  // namespace com::quorvex::qvxsdk
