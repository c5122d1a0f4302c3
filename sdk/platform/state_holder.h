// Observable cells: the published test state, the byte counters, the loss counter and
// the connection type. A holder keeps the latest value; an update that yields a value
// equal to the current one publishes nothing; a subscriber gets the current value at
// once and afterwards only the latest changed value. The loss counter is the exception:
// each value set on it is one probe's result, so it hands every value set to each
// subscriber, in order, and nothing else (QueuedHolder).
//
// How a subscriber waits: it compares the holder's value with the value it handed over
// last and waits (on the holder's WaitList, with a timer of its own) only when they are
// equal. Every publication bumps the holder's version and wakes all subscribers; a
// subscriber waits only while the version is still the one it saw before reading, so no
// change is missed. The byte counter is added to from other
// threads: an add sets a "wake pending" flag and, when the flag was clear, posts one wake
// to the loop; the wake clears the flag before waking, so an add that comes after it
// posts again.
#pragma once

// Standard headers before Asio's (see runtime.h).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include "sdk/platform/runtime.h"

namespace com::quorvex::qvxsdk {

namespace detail {

/// The subscriptions of one holder: the wait list they wait on, and the loops they run
/// on, for wakes that come from other threads. Holds no I/O object.
class Subscribers {
 public:
  /// Wakes every subscription; each one reads the holder again before it waits.
  /// Event loop only.
  void wakeAll() { changes_.wakeAll(); }
  /// Counts wakeAll() calls. Event loop only.
  uint64_t version() const { return changes_.version(); }
  /// Waits until version() is no longer `seen`. Cancellable. Event loop only.
  asio::awaitable<void> waitPast(uint64_t seen) { return changes_.waitPast(seen); }
  /// Posts `wake` to the loop of the subscriptions; false (nothing posted) when there is
  /// none. Any thread.
  template <class F>
  bool postToLoop(F wake) {
    std::lock_guard lock(mutex_);
    if (loops_.empty()) return false;
    asio::post(loops_.front(), std::move(wake));
    return true;
  }

 private:
  friend class Subscription;
  WaitList changes_;
  std::mutex mutex_;             // guards loops_ against postToLoop() on other threads
  std::vector<Executor> loops_;  // one entry per subscription
};

/// One subscriber's registration with a holder, for as long as it follows the holder.
class Subscription {
 public:
  Subscription(Subscribers& subscribers, const Executor& executor);
  ~Subscription();
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

 private:
  Subscribers& subscribers_;
  Executor executor_;
};

/// The delivery loop of both holders. `Source` has read(), onSubscribed() and a
/// `subscribers` member; the shared_ptr keeps it alive for the whole subscription.
template <class Source, class Handler>
asio::awaitable<void> deliverLatest(std::shared_ptr<Source> source, Handler& handler) {
  const Executor executor = co_await asio::this_coro::executor;
  Subscription subscription(source->subscribers, executor);
  source->onSubscribed();
  auto last = source->read();
  co_await handler(std::as_const(last));
  for (;;) {
    const uint64_t seen = source->subscribers.version();
    auto latest = source->read();
    if (latest == last) {
      co_await source->subscribers.waitPast(seen);
      continue;
    }
    // Also a change made while the handler ran: delivered before waiting.
    last = std::move(latest);
    co_await handler(std::as_const(last));
  }
}

}  // namespace detail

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

/// A holder whose subscribers are handed every value set while they follow it, each one
/// once and in the order set: equal values are separate deliveries and none is merged
/// into a later one. The value held when a subscriber starts (the initial one, or a value
/// set before) is not handed to it. Reads are safe from any thread; set() and
/// subscriptions belong to the event loop.
template <class T>
class QueuedHolder {
 public:
  explicit QueuedHolder(T initial);
  QueuedHolder(const QueuedHolder&) = delete;
  QueuedHolder& operator=(const QueuedHolder&) = delete;

  /// The latest value set (the initial one before any set). Any thread.
  T value() const;
  /// Holds `next` and queues it for every subscriber, also when it equals the value held.
  void set(T next);

  /// Hands each value set from now on to `handler`, one after another, until the calling
  /// task is cancelled (never returns normally). A value set while the handler runs
  /// waits its turn. `handler` is called as `co_await handler(value)` with a `const T&`
  /// and returns asio::awaitable<void>; it must outlive the subscription.
  template <class Handler>
  asio::awaitable<void> subscribe(Handler& handler);

  struct Impl;  // value, the subscribers' queues

 private:
  std::shared_ptr<Impl> impl_;
};

// ---- StateHolder ----

template <class T>
struct StateHolder<T>::Impl {
  Impl(T initial, Projection projectionOf) : value(std::move(initial)), projection(projectionOf) {
    storeProjection();
  }

  T read() const {
    std::lock_guard lock(mutex);
    return value;
  }
  void onSubscribed() {}

  /// Stores `next` when the value equals `*expected` (or always without `expected`) and
  /// publishes it unless it equals the value. Returns whether the expectation held.
  bool store(const T* expected, T next) {
    {
      std::lock_guard lock(mutex);
      if (expected && !(value == *expected)) return false;
      if (value == next) return true;
      value = std::move(next);
      storeProjection();
    }
    subscribers.wakeAll();
    return true;
  }

  void storeProjection() {
    if (projection) projected.store(projection(value), std::memory_order_release);
  }

  mutable std::mutex mutex;  // guards value against reads on other threads
  T value;
  const Projection projection;
  std::atomic<int32_t> projected{0};
  detail::Subscribers subscribers;
};

template <class T>
StateHolder<T>::StateHolder(T initial, Projection projection)
    : impl_(std::make_shared<Impl>(std::move(initial), projection)) {}

template <class T>
T StateHolder<T>::value() const {
  return impl_->read();
}

template <class T>
int32_t StateHolder<T>::projected() const noexcept {
  return impl_->projected.load(std::memory_order_acquire);
}

template <class T>
void StateHolder<T>::set(T next) {
  impl_->store(nullptr, std::move(next));
}

template <class T>
bool StateHolder<T>::compareAndSet(const T& expected, T next) {
  return impl_->store(&expected, std::move(next));
}

template <class T>
template <class F>
void StateHolder<T>::update(F change) {
  for (;;) {
    const T current = impl_->read();
    T next = change(current);
    if (compareAndSet(current, std::move(next))) return;
  }
}

template <class T>
template <class Handler>
asio::awaitable<void> StateHolder<T>::subscribe(Handler& handler) {
  // Not a coroutine itself: the subscription keeps the state alive, not *this.
  return detail::deliverLatest(impl_, handler);
}

// ---- ByteCounter ----

struct ByteCounter::Impl {
  explicit Impl(int64_t initial) : value(initial) {}

  int64_t read() const { return value.load(); }
  /// A new subscriber reads the value next: a wake owed from before is settled by that.
  void onSubscribed() { wakePending.store(false); }
  /// The posted wake: clears the flag first, so that an add after it posts again.
  void wake() {
    wakePending.store(false);
    subscribers.wakeAll();
  }

  // Sequentially consistent on purpose: add() is "add, then check the flag", the wake is
  // "clear the flag, then read"; with a total order one of them sees the other.
  std::atomic<int64_t> value;
  std::atomic<bool> wakePending{false};
  detail::Subscribers subscribers;
};

template <class Handler>
asio::awaitable<void> ByteCounter::subscribe(Handler& handler) {
  return detail::deliverLatest(impl_, handler);
}

// ---- QueuedHolder ----

template <class T>
struct QueuedHolder<T>::Impl {
  explicit Impl(T initial) : value(std::move(initial)) {}

  /// Keeps a subscription's queue on the list while the subscription lasts.
  class Registration {
   public:
    Registration(Impl& impl, std::deque<T>& queue) : impl_(impl), queue_(&queue) {
      impl_.queues.push_back(queue_);
    }
    ~Registration() {
      auto& queues = impl_.queues;
      queues.erase(std::find(queues.begin(), queues.end(), queue_));
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

   private:
    Impl& impl_;
    std::deque<T>* queue_;
  };

  mutable std::mutex mutex;  // guards value against reads on other threads
  T value;
  std::vector<std::deque<T>*> queues;  // one per subscription, event loop only
  detail::Subscribers subscribers;
};

namespace detail {

/// The delivery loop of QueuedHolder: set() appends to `pending` and wakes this loop,
/// both on the event loop, so a value is queued before anybody can wait past it.
template <class Impl, class T, class Handler>
asio::awaitable<void> deliverEach(std::shared_ptr<Impl> source, Handler& handler) {
  std::deque<T> pending;
  typename Impl::Registration registration(*source, pending);
  for (;;) {
    const uint64_t seen = source->subscribers.version();
    if (pending.empty()) {
      co_await source->subscribers.waitPast(seen);
      continue;
    }
    const T next = std::move(pending.front());
    pending.pop_front();
    co_await handler(next);
  }
}

}  // namespace detail

template <class T>
QueuedHolder<T>::QueuedHolder(T initial) : impl_(std::make_shared<Impl>(std::move(initial))) {}

template <class T>
T QueuedHolder<T>::value() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->value;
}

template <class T>
void QueuedHolder<T>::set(T next) {
  for (std::deque<T>* queue : impl_->queues) queue->push_back(next);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->value = std::move(next);
  }
  impl_->subscribers.wakeAll();
}

template <class T>
template <class Handler>
asio::awaitable<void> QueuedHolder<T>::subscribe(Handler& handler) {
  // Not a coroutine itself: the subscription keeps the state alive, not *this.
  return detail::deliverEach<Impl, T>(impl_, handler);
}

}  // namespace com::quorvex::qvxsdk
