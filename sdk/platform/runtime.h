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
//
// How it maps onto Asio: a task is an asio::awaitable run by co_spawn with its own
// cancellation_signal (kept in Job::State, which outlives the coroutine). co_spawn runs a
// child at once up to its first suspension, so every task begins with a post: that is
// the "only schedules" rule, and a cancel() that comes before the post completes makes
// the task end before its body runs. Waiting for an event (a task's end, a holder's
// change) uses a WaitList: each waiter parks a timer that never expires, and a wake
// cancels it.
#pragma once

// Standard headers first: Asio 1.22 picks its allocator by what libstdc++ has declared
// so far, and every file must make the same choice.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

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
  /// Waits for the children one by one until none is running; with `cancelling`, cancels
  /// every running child before each wait (children may launch children meanwhile).
  asio::awaitable<void> joinChildren(bool cancelling);

  Executor executor_;
  std::vector<Job> children_;
};

/// Waits `ms` milliseconds (0 or less: no delay, but still a wait). Cancellable.
asio::awaitable<void> sleepMs(int64_t ms);

/// Yields to the other tasks of the loop once (a wait that takes no time). Cancellable.
asio::awaitable<void> yieldNow();

/// The tasks waiting for something to change (a task's end, a holder's value): the
/// building block of every such wait. Each waiting task parks a timer of its own, in its
/// own frame, at time_point::max(); wakeAll() cancels those timers. The list itself holds
/// no I/O object, so its owner may outlive the event loop. A version counter, read before
/// checking the condition, makes sure no wake-up is lost:
///   const uint64_t seen = list.version(); if (!condition) co_await list.waitPast(seen);
/// Event-loop thread only.
class WaitList {
 public:
  WaitList() = default;
  WaitList(const WaitList&) = delete;
  WaitList& operator=(const WaitList&) = delete;

  /// Counts wakeAll() calls.
  uint64_t version() const { return version_; }
  /// Wakes every task that waits now.
  void wakeAll();
  /// Waits until version() is no longer `seen` (returns at once when it is not).
  /// A cancellation of the waiting task fails the wait.
  asio::awaitable<void> waitPast(uint64_t seen);

 private:
  std::vector<asio::steady_timer*> waiters_;
  uint64_t version_ = 0;
};

/// A failure that nothing handles: a notice on standard output, the description and a
/// call trace on standard error, then abort().
[[noreturn]] void fatalFailure(std::exception_ptr failure);

}  // namespace com::quorvex::qvxsdk
