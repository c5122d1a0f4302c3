// Observable cells: the published test state, the byte counters, the loss counter and
// the connection type. A holder keeps the latest value; an update that yields a value
// equal to the current one publishes nothing; a subscriber gets the current value at
// once and afterwards only the latest changed value.
#pragma once

#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace com::quorvex::qvxsdk {

/// A holder of a value of type T (T has operator==).
/// Reads are safe from any thread; writes and subscriptions belong to the event loop.
///
/// Delivery rule: a subscriber is handed the current value when it subscribes, then,
/// whenever the holder's value differs from the value it was last handed, the latest
/// value. A change made while the subscriber is handling a value (also one that the
/// handler makes itself) is handed to it as soon as that handling returns, before the
/// subscriber waits; changes made meanwhile collapse into the latest one.
template <class T>
class StateHolder {
 public:
  /// An optional cheap view of one integer of the latest value, readable from any thread
  /// with one atomic load (the transfer callbacks read the test stage this way).
  using Projection = int32_t (*)(const T&);

  explicit StateHolder(T initial, Projection projection = nullptr);
  StateHolder(const StateHolder&) = delete;
  StateHolder& operator=(const StateHolder&) = delete;

  /// The latest value (a copy).
  T value() const;
  /// The projection of the latest value (0 when there is no projection). Any thread.
  int32_t projected() const noexcept;
  /// Plain set: publishes `next` unless it equals the current value.
  void set(T next);
  /// Compare-and-set: stores `next` only if the holder still holds a value equal to
  /// `expected`; returns whether it did. Publishes unless `next` equals the current value.
  bool compareAndSet(const T& expected, T next);
  /// The compare-and-set loop on a copy: `next = change(current)`, retried with a fresh
  /// read until the compare-and-set succeeds. `change` takes `const T&` and returns T.
  template <class F>
  void update(F change);

  /// Hands values to `handler` by the delivery rule until the calling task is cancelled
  /// (never returns normally). `handler` is called as `co_await handler(value)` with a
  /// `const T&` and returns asio::awaitable<void>; it must outlive the subscription.
  template <class Handler>
  asio::awaitable<void> subscribe(Handler& handler);

  struct Impl;  // value, version, waiting subscribers

 private:
  std::shared_ptr<Impl> impl_;
};

/// A 64-bit byte count that transfer callbacks on other threads add to. add() is one
/// atomic add; it wakes the subscriber on the event loop (wake-ups are coalesced, never
/// lost). The delivery rule is the one of StateHolder.
class ByteCounter {
 public:
  explicit ByteCounter(int64_t initial = 0);
  ByteCounter(const ByteCounter&) = delete;
  ByteCounter& operator=(const ByteCounter&) = delete;

  int64_t value() const noexcept;
  /// Atomic add from any thread.
  void add(int64_t delta) noexcept;
  /// Plain set, event loop only (the phase sets the counter back to 0).
  void set(int64_t next);

  /// As StateHolder::subscribe, with values of type int64_t.
  template <class Handler>
  asio::awaitable<void> subscribe(Handler& handler);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace com::quorvex::qvxsdk
