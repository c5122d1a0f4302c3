// The holders' delivery rule (current value at once, then the latest changed value, a
// change made during handling handed over before waiting), compare-and-set, the
// projection, reads from other threads, the byte counter's adds from other threads, and
// the queued holder's delivery of every value set.
#include "sdk/platform/state_holder.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace com::quorvex::qvxsdk {
namespace {

using Log = std::vector<std::string>;
using Ints = std::vector<int32_t>;
using Counts = std::vector<int64_t>;

/// A subscriber's handler that records what it is handed.
template <class T>
struct Recorder {
  std::vector<T> seen;
  std::function<void(const T&)> onValue;  // runs inside the handler
  bool waitInHandler = false;             // the handler yields once after onValue

  asio::awaitable<void> operator()(const T& value) {
    seen.push_back(value);
    if (onValue) onValue(value);
    if (waitInHandler) co_await yieldNow();
  }
};

/// Lets every task that is ready run (a few turns of the loop).
asio::awaitable<void> drain() {
  for (int i = 0; i < 10; ++i) co_await yieldNow();
}

/// Yields until `done` holds; the bound of runBounded() catches a wake that never comes.
asio::awaitable<void> yieldUntil(std::function<bool()> done) {
  while (!done()) co_await yieldNow();
}

asio::awaitable<void> cancelAfter(Job job, int64_t ms) {
  co_await sleepMs(ms);
  ADD_FAILURE() << "the test task did not end within " << ms << " ms";
  job.cancel();
}

/// Runs `top` as a task of an event loop; if it is still running after a generous
/// bound, the test fails and the task is cancelled: a lost wake-up fails, not hangs.
void runBounded(const std::function<asio::awaitable<void>()>& top) {
  runEventLoop([&top]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Job main = launch(executor, top());
    Job watchdog = launch(executor, cancelAfter(main, 20'000));
    co_await main.join();
    watchdog.cancel();
  });
}

asio::awaitable<void> note(Log* log, std::string text) {
  log->push_back(std::move(text));
  co_return;
}

template <class Holder>
asio::awaitable<void> setEach(Holder* holder, Ints values) {
  for (const int32_t value : values) holder->set(value);
  co_return;
}

// ---- StateHolder: delivery ----

TEST(StateHolderTest, SubscriberGetsTheCurrentValueAtOnceThenOnlyLatestChanges) {
  StateHolder<int32_t> holder(1);
  Recorder<int32_t> recorder;
  runBounded([&]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Scope scope(executor);
    scope.launch(holder.subscribe(recorder));
    co_await drain();
    EXPECT_EQ(recorder.seen, Ints{1}) << "the current value, before any change";
    holder.set(2);
    holder.set(3);  // before the subscriber's turn: only the latest is handed over
    co_await drain();
    holder.set(3);  // equal to the current value: nothing to publish
    co_await drain();
    holder.set(4);
    co_await drain();
  });
  EXPECT_EQ(recorder.seen, (Ints{1, 3, 4}));
}

TEST(StateHolderTest, ChangeMadeByTheHandlerIsHandedOverBeforeTheSubscriberWaits) {
  // The handler of the first value changes the holder, and so does the handler of the
  // next one; the other task runs only once the subscriber waits.
  StateHolder<int32_t> holder(0);
  Log log;
  Executor loop;
  Recorder<int32_t> recorder;
  recorder.onValue = [&](const int32_t& value) {
    log.push_back("handled " + std::to_string(value));
    if (value == 0) holder.set(1);
    if (value != 1) return;
    holder.set(2);
    launch(loop, note(&log, "another task ran"));
  };
  runBounded([&]() -> asio::awaitable<void> {
    loop = co_await asio::this_coro::executor;
    Scope scope(loop);
    scope.launch(holder.subscribe(recorder));
    co_await drain();
  });
  EXPECT_EQ(log, (Log{"handled 0", "handled 1", "handled 2", "another task ran"}));
}

TEST(StateHolderTest, ChangesWhileTheHandlerWaitsAreComparedWithTheLastHandedValue) {
  const struct {
    Ints changes;  // made by another task while the handler of 1 waits
    Ints seen;
  } cases[] = {
      {{2, 3}, {1, 3}},  // collapse into the latest, handed over when the handler returns
      {{2, 1}, {1}},     // back to the value handed over last: nothing to hand over
      {{1}, {1}},        // an equal value publishes nothing
  };
  for (const auto& c : cases) {
    StateHolder<int32_t> holder(1);
    Executor loop;
    Recorder<int32_t> recorder;
    recorder.waitInHandler = true;
    recorder.onValue = [&](const int32_t& value) {
      if (value == 1) launch(loop, setEach(&holder, c.changes));
    };
    runBounded([&]() -> asio::awaitable<void> {
      loop = co_await asio::this_coro::executor;
      Scope scope(loop);
      scope.launch(holder.subscribe(recorder));
      co_await drain();
    });
    EXPECT_EQ(recorder.seen, c.seen) << "changes " << ::testing::PrintToString(c.changes);
  }
}

TEST(StateHolderTest, EverySubscriberGetsTheValuesUntilItIsCancelled) {
  StateHolder<int32_t> holder(1);
  Recorder<int32_t> staying;
  Recorder<int32_t> leaving;
  runBounded([&]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Scope scope(executor);
    scope.launch(holder.subscribe(staying));
    Job leaver = scope.launch(holder.subscribe(leaving));
    co_await drain();
    holder.set(2);
    co_await drain();
    EXPECT_TRUE(leaver.isActive()) << "a subscription does not end by itself";
    leaver.cancel();
    co_await leaver.join();
    holder.set(3);
    co_await drain();
  });
  EXPECT_EQ(staying.seen, (Ints{1, 2, 3}));
  EXPECT_EQ(leaving.seen, (Ints{1, 2}));
}

TEST(StateHolderTest, SubscriptionOutlivesTheHolderObject) {
  auto holder = std::make_unique<StateHolder<int32_t>>(1);
  Recorder<int32_t> recorder;
  runBounded([&]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Job subscription = launch(executor, holder->subscribe(recorder));
    holder.reset();  // before the subscription first ran
    co_await drain();
    subscription.cancel();
    co_await subscription.join();
  });
  EXPECT_EQ(recorder.seen, Ints{1});
}

// ---- StateHolder: writes ----

TEST(StateHolderTest, CompareAndSetStoresOnlyOverTheExpectedValue) {
  StateHolder<int32_t> holder(5);
  Recorder<int32_t> recorder;
  runBounded([&]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Scope scope(executor);
    scope.launch(holder.subscribe(recorder));
    co_await drain();
    const struct {
      int32_t expected, next;
      bool stored;
      int32_t after;
    } cases[] = {
        {4, 9, false, 5},  // another value is current: nothing changes
        {5, 9, true, 9},   // the expected value is current: stored
        {9, 9, true, 9},   // stored, but equal: nothing published
    };
    for (const auto& c : cases) {
      EXPECT_EQ(holder.compareAndSet(c.expected, c.next), c.stored) << c.expected;
      EXPECT_EQ(holder.value(), c.after);
      co_await drain();
    }
  });
  EXPECT_EQ(recorder.seen, (Ints{5, 9}));
}

TEST(StateHolderTest, UpdateRetriesWithAFreshReadWhenAnotherChangeCameBetween) {
  StateHolder<int32_t> holder(0);
  Ints readValues;
  holder.update([&](const int32_t& current) {
    readValues.push_back(current);
    if (readValues.size() == 1) holder.set(10);  // lands between the read and the store
    return current + 1;
  });
  EXPECT_EQ(readValues, (Ints{0, 10}));
  EXPECT_EQ(holder.value(), 11);
}

struct Staged {
  int32_t stage = 0;
  std::string label;
  bool operator==(const Staged&) const = default;
};

TEST(StateHolderTest, ProjectionFollowsEveryPublication) {
  StateHolder<Staged> holder(Staged{1, "a"}, [](const Staged& s) { return s.stage; });
  EXPECT_EQ(holder.projected(), 1);
  holder.set(Staged{2, "b"});
  EXPECT_EQ(holder.projected(), 2);
  holder.update([](const Staged& s) { return Staged{s.stage + 1, s.label}; });
  EXPECT_EQ(holder.projected(), 3);
  EXPECT_FALSE(holder.compareAndSet(Staged{9, "x"}, Staged{4, "c"}));
  EXPECT_EQ(holder.projected(), 3);

  StateHolder<Staged> unprojected(Staged{7, "a"});
  EXPECT_EQ(unprojected.projected(), 0);
}

TEST(StateHolderTest, ReadsOnOtherThreadsSeeWholePublishedValues) {
  // Each published value keeps label == "v" + stage; a torn read would break it.
  StateHolder<Staged> holder(Staged{0, "v0"}, [](const Staged& s) { return s.stage; });
  std::atomic<bool> done{false};
  int torn = 0;
  int backwards = 0;
  std::thread reader([&] {
    int32_t lastProjected = 0;
    while (!done.load()) {
      const Staged value = holder.value();
      if (value.label != "v" + std::to_string(value.stage)) ++torn;
      const int32_t projected = holder.projected();
      if (projected < lastProjected) ++backwards;
      lastProjected = projected;
    }
  });
  for (int32_t i = 1; i <= 20'000; ++i) holder.set(Staged{i, "v" + std::to_string(i)});
  done.store(true);
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(backwards, 0);
}

// ---- QueuedHolder ----

TEST(QueuedHolderTest, SubscriberGetsEveryValueSetInOrderAndNotTheValueHeldBefore) {
  QueuedHolder<int32_t> holder(0);
  Recorder<int32_t> recorder;
  runBounded([&]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Scope scope(executor);
    holder.set(7);  // before the subscription: held, but no delivery
    scope.launch(holder.subscribe(recorder));
    co_await drain();
    EXPECT_EQ(recorder.seen, Ints{}) << "the value held is no delivery";
    // All before the subscriber's turn: none merges into the next, equal ones included.
    for (const int32_t value : {-1, -1, 23, 23, 0}) holder.set(value);
    co_await drain();
    holder.set(0);
    co_await drain();
  });
  EXPECT_EQ(recorder.seen, (Ints{-1, -1, 23, 23, 0, 0}));
  EXPECT_EQ(holder.value(), 0);
}

TEST(QueuedHolderTest, ValuesSetWhileTheHandlerWaitsTakeTheirTurnsAfterIt) {
  QueuedHolder<int32_t> holder(0);
  Executor loop;
  Recorder<int32_t> recorder;
  recorder.waitInHandler = true;
  recorder.onValue = [&](const int32_t& value) {
    if (value == 1) launch(loop, setEach(&holder, {2, 2}));
    if (value == 2 && recorder.seen.size() == 2) holder.set(3);  // the handler's own set
  };
  runBounded([&]() -> asio::awaitable<void> {
    loop = co_await asio::this_coro::executor;
    Scope scope(loop);
    scope.launch(holder.subscribe(recorder));
    co_await drain();
    holder.set(1);
    co_await drain();
  });
  EXPECT_EQ(recorder.seen, (Ints{1, 2, 2, 3}));
}

TEST(QueuedHolderTest, EachSubscriberHasItsOwnQueueUntilItIsCancelled) {
  auto holder = std::make_unique<QueuedHolder<int32_t>>(0);
  Recorder<int32_t> staying;
  Recorder<int32_t> leaving;
  runBounded([&]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Scope scope(executor);
    scope.launch(holder->subscribe(staying));
    Job leaver = scope.launch(holder->subscribe(leaving));
    co_await drain();
    holder->set(1);
    holder->set(1);
    co_await drain();
    leaver.cancel();
    co_await leaver.join();
    holder->set(2);
    co_await drain();
  });
  EXPECT_EQ(staying.seen, (Ints{1, 1, 2}));
  EXPECT_EQ(leaving.seen, (Ints{1, 1}));
}

// ---- ByteCounter ----

TEST(ByteCounterTest, SubscriberGetsTheCountThenTheLatestTotalsAndItsOwnReset) {
  ByteCounter counter(5);
  Recorder<int64_t> recorder;
  recorder.onValue = [&](const int64_t& value) {
    if (value == 17) counter.set(0);  // as a phase does once per phase
  };
  runBounded([&]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Scope scope(executor);
    scope.launch(counter.subscribe(recorder));
    co_await drain();
    counter.add(5);
    counter.add(7);
    co_await drain();
    counter.set(0);  // equal: nothing to hand over
    co_await drain();
  });
  EXPECT_EQ(recorder.seen, (Counts{5, 17, 0}));
}

TEST(ByteCounterTest, AddsFromManyThreadsAreNeitherLostNorMissed) {
  constexpr int THREADS = 6;  // as many as the transfer streams of one phase
  constexpr int ADDS_PER_THREAD = 50'000;
  int64_t total = 0;
  for (int i = 0; i < ADDS_PER_THREAD; ++i) total += THREADS * (i % 7 + 1);

  ByteCounter counter;
  Recorder<int64_t> recorder;
  Job subscription;
  recorder.onValue = [&](const int64_t& value) {
    if (value == total) subscription.cancel();  // seen everything: stop following
  };
  std::vector<std::thread> adders;
  runBounded([&]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Scope scope(executor);
    subscription = scope.launch(counter.subscribe(recorder));
    co_await yieldNow();
    for (int t = 0; t < THREADS; ++t) {
      adders.emplace_back([&counter] {
        for (int i = 0; i < ADDS_PER_THREAD; ++i) counter.add(i % 7 + 1);
      });
    }
    co_await subscription.join();
  });
  for (auto& adder : adders) adder.join();
  EXPECT_EQ(counter.value(), total);
  ASSERT_FALSE(recorder.seen.empty());
  EXPECT_EQ(recorder.seen.back(), total);
  EXPECT_TRUE(std::is_sorted(recorder.seen.begin(), recorder.seen.end()));
}

TEST(ByteCounterTest, AddsBeforeAnySubscriberDoNotSilenceLaterAdds) {
  ByteCounter counter;
  counter.add(3);  // no loop to wake yet
  Recorder<int64_t> recorder;
  runBounded([&]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Scope scope(executor);
    scope.launch(counter.subscribe(recorder));
    co_await drain();
    std::thread([&counter] { counter.add(4); }).join();
    std::function<bool()> reached = [&] { return recorder.seen.back() == 7; };
    co_await yieldUntil(reached);
  });
  EXPECT_EQ(recorder.seen, (Counts{3, 7}));
}

/// Runs a subscription of `counter` on a loop that the test turns by hand with poll().
struct HandTurnedLoop {
  asio::cancellation_signal stop;  // outlives the subscription's coroutine
  Recorder<int64_t> recorder;
  asio::io_context loop{1};

  explicit HandTurnedLoop(ByteCounter& counter) {
    auto ignore = [](std::exception_ptr) {};
    asio::co_spawn(loop, counter.subscribe(recorder),
                   asio::bind_cancellation_slot(stop.slot(), ignore));
    loop.poll();
  }
  ~HandTurnedLoop() {
    cancel();
    loop.poll();
  }
  void cancel() {
    if (!cancelled) stop.emit(asio::cancellation_type::terminal);
    cancelled = true;
  }
  bool cancelled = false;
};

TEST(ByteCounterTest, AddsBetweenTwoTurnsOfTheLoopPostOneWake) {
  // The cost rule of add(): one atomic add and one flag check, except for the one add
  // per loop turn that posts the wake. Counted here as handlers run per turn.
  ByteCounter counter;
  HandTurnedLoop subscriber(counter);
  ASSERT_EQ(subscriber.recorder.seen, Counts{0});
  for (int64_t round = 1; round <= 3; ++round) {
    for (int i = 0; i < 10'000; ++i) counter.add(1);
    const size_t handlersRun = subscriber.loop.poll();
    EXPECT_LE(handlersRun, 3u) << "round " << round;
    EXPECT_EQ(subscriber.recorder.seen.back(), round * 10'000);
  }
  EXPECT_EQ(subscriber.recorder.seen.size(), 4u);
}

TEST(ByteCounterTest, WakeForACounterDroppedMeanwhileIsHarmless) {
  auto counter = std::make_shared<ByteCounter>();
  HandTurnedLoop subscriber(*counter);
  subscriber.cancel();                                 // the subscription ends at the next turn
  std::thread([counter] { counter->add(5); }).join();  // still subscribed: posts a wake
  counter.reset();         // as the engine's reset replaces its counters
  subscriber.loop.poll();  // the subscription ends and frees the counter, then the wake runs
  EXPECT_EQ(subscriber.recorder.seen, Counts{0});
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
