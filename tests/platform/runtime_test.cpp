// The task runtime's guarantees: start order, the loop's end, cancellation, joins,
// scopes, sleeps and fatal failures. Tasks here are plain coroutine functions with
// by-value parameters: a capturing lambda coroutine would dangle once launched.
#include "sdk/platform/runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/platform/failure.h"
#include "sdk/platform/output.h"
#include "sdk/platform/services.h"

namespace com::quorvex::qvxsdk {
namespace {

using Log = std::vector<std::string>;
using Strings = std::vector<std::string>;

asio::awaitable<void> note(Log* log, std::string text) {
  // There is no wait at all, so an entry in the log shows only that the task's body was entered.
  log->push_back(std::move(text));
  co_return;
}

/// Runs `body` as a task and records how its waits end: "<name>: ok" or
/// "<name>: cancelled", for a sleep, then a yield, then a zero sleep.
asio::awaitable<void> recordWaits(Log* log, int64_t firstSleepMs) {
  // -1 marks the yield. Once a task is cancelled every later wait fails too, so a cancel during
  // the first wait logs "cancelled" three times.
  const std::pair<const char*, int64_t> waits[] = {
      {"sleep", firstSleepMs}, {"yield", -1}, {"sleep 0", 0}};
  for (const auto& [name, ms] : waits) {
    std::string outcome = "ok";
    try {
      if (ms < 0) {
        co_await yieldNow();
      } else {
        co_await sleepMs(ms);
      }
    } catch (const asio::system_error&) {
      // Only a cancellation counts as "cancelled"; any other system error is logged apart, and no
      // test expects one.
      outcome = isCancellation(std::current_exception()) ? "cancelled" : "other failure";
    }
    log->push_back(std::string(name) + ": " + outcome);
  }
}

/// Sleeps, then (if not cancelled) logs `name`.
asio::awaitable<void> sleepThenLog(Log* log, int64_t ms, std::string name) {
  co_await sleepMs(ms);
  // A cancelled sleep throws past this line, so the name is logged only after a sleep that ran its
  // full time.
  log->push_back(name);
}

// ---- Start order and the loop's end ----

asio::awaitable<void> childThatYields(Log* log) {
  log->push_back("child: start");
  co_await yieldNow();
  log->push_back("child: end");
}

TEST(RuntimeTest, LaunchOnlySchedulesTheChildUntilTheStarterWaits) {
  Log log;
  runEventLoop([&log]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    log.push_back("top: before launch");
    launch(executor, childThatYields(&log));
    log.push_back("top: after launch");
    co_await yieldNow();
    log.push_back("top: after its wait");
  });
  // Launch only queues the child. The top logs on, the child starts at the top's yield and stops
  // at its own, the top ends, and then the child ends.
  EXPECT_EQ(log, (Strings{"top: before launch", "top: after launch", "child: start",
                          "top: after its wait", "child: end"}));
}

asio::awaitable<void> launchLater(Log* log, int64_t ms) {
  co_await sleepMs(ms);
  const Executor executor = co_await asio::this_coro::executor;
  launch(executor, sleepThenLog(log, ms, "grandchild ended"));
  log->push_back("child ended");
}

TEST(RuntimeTest, EventLoopReturnsOnlyWhenEveryTaskStartedInItHasEnded) {
  Log log;
  runEventLoop([&log]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    launch(executor, launchLater(&log, 10));
    log.push_back("top ended");
  });
  // The grandchild is launched 10 ms in and logs at about 20 ms, long after the top ended, yet the
  // loop still waited for it.
  EXPECT_EQ(log, (Strings{"top ended", "child ended", "grandchild ended"}));
}

TEST(RuntimeTest, ChildLaunchedAtTheEndOfTheTopTaskStillRuns) {
  Log log;
  runEventLoop([&log]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    // The top ends right after this launch without waiting, and the child still runs.
    launch(executor, note(&log, "child ran"));
  });
  EXPECT_EQ(log, (Strings{"child ran"}));
}

// ---- Cancellation ----

TEST(RuntimeTest, TaskCancelledBeforeItFirstRanNeverRunsItsBody) {
  Log log;
  runEventLoop([&log]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Job job = launch(executor, note(&log, "body ran"));
    job.cancel();
    EXPECT_TRUE(job.isActive()) << "it ends at its first wait, not at the cancel() call";
    co_await job.join();
    EXPECT_FALSE(job.isActive());
  });
  // Nothing is logged. Cancelled before it first ran, the task ends without entering note's body,
  // even though that body has no wait.
  EXPECT_EQ(log, Strings{});
}

TEST(RuntimeTest, CancelFailsTheCurrentWaitAndEveryLaterOne) {
  Log log;
  runEventLoop([&log]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Job job = launch(executor, recordWaits(&log, 60'000));
    co_await yieldNow();  // the child is now in its long sleep
    const auto start = std::chrono::steady_clock::now();
    job.cancel();
    job.cancel();  // a second call changes nothing
    co_await job.join();
    // Staying under 10 s against a 60 s sleep shows that the cancel ended the sleep at once, not
    // when its time ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  });
  EXPECT_EQ(log, (Strings{"sleep: cancelled", "yield: cancelled", "sleep 0: cancelled"}));
}

asio::awaitable<void> cancelSelf(Log* log, std::shared_ptr<Job> self) {
  co_await yieldNow();  // let the starter store our handle
  self->cancel();
  // cancel() does not throw at the call; the task keeps running until its next wait.
  log->push_back("still running after cancel()");
  try {
    co_await yieldNow();
    log->push_back("next wait succeeded");
  } catch (const asio::system_error&) {
    log->push_back("next wait cancelled");
  }
}

TEST(RuntimeTest, CancelOfATaskThatIsNotWaitingFailsItsNextWait) {
  Log log;
  runEventLoop([&log]() -> asio::awaitable<void> {
    // The child needs its own handle, which exists only once launch returns, so it is shared
    // through a pointer that is filled in after launch.
    auto self = std::make_shared<Job>();
    const Executor executor = co_await asio::this_coro::executor;
    *self = launch(executor, cancelSelf(&log, self));
    co_await self->join();
  });
  EXPECT_EQ(log, (Strings{"still running after cancel()", "next wait cancelled"}));
}

TEST(RuntimeTest, CancelDuringAYieldFailsThatYield) {
  Log log;
  runEventLoop([&log]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Job job = launch(executor, recordWaits(&log, 0));
    co_await yieldNow();  // the child is inside its first (zero) sleep, a yield
    job.cancel();
    co_await job.join();
  });
  EXPECT_EQ(log, (Strings{"sleep: cancelled", "yield: cancelled", "sleep 0: cancelled"}));
}

TEST(RuntimeTest, CancellationEndingATaskOrTheTopTaskIsNotAFailure) {
  Log log;
  runEventLoop([&log]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Job job = launch(executor, sleepThenLog(&log, 60'000, "not reached"));
    co_await yieldNow();
    job.cancel();
    co_await job.join();
    log.push_back("top ends by cancellation");
    // An operation_aborted escaping the top ends the loop normally, unlike the runtime_error in
    // the death tests below, which aborts.
    throw asio::system_error(asio::error::operation_aborted);
  });
  EXPECT_EQ(log, (Strings{"top ends by cancellation"}));
}

// ---- Join and isActive ----

asio::awaitable<void> joinAndLog(Log* log, Job job, std::string name) {
  // The Job is taken by value, and this copy wakes at the same end as the caller's handle.
  co_await job.join();
  log->push_back(name);
}

TEST(RuntimeTest, JoinWaitsForTheEndAndWakesEveryJoiner) {
  Log log;
  runEventLoop([&log]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Job child = launch(executor, sleepThenLog(&log, 5, "child ended"));
    launch(executor, joinAndLog(&log, child, "other joiner woke"));
    EXPECT_TRUE(child.isActive());
    co_await child.join();
    EXPECT_FALSE(child.isActive());
    log.push_back("top joiner woke");
    co_await yieldNow();
  });
  // Only the first entry is checked, because the two joiners may wake in either order; a size of
  // three shows that both woke.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "child ended");
}

TEST(RuntimeTest, JoinOfAnEndedOrEmptyJobReturnsWithoutWaiting) {
  Log log;
  runEventLoop([&log]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Job ended = launch(executor, note(&log, "child ran"));
    co_await ended.join();
    launch(executor, note(&log, "other task ran"));
    co_await ended.join();  // must not let the other task in
    Job empty;
    // A default Job has no task: cancel does nothing and isActive is false.
    empty.cancel();
    EXPECT_FALSE(empty.isActive());
    co_await empty.join();
    log.push_back("joins returned");
  });
  // The other task logs last, so neither join on the ended job nor the join on the empty job
  // suspended the top.
  EXPECT_EQ(log, (Strings{"child ran", "joins returned", "other task ran"}));
}

TEST(RuntimeTest, HandlesMayOutliveTheEventLoop) {
  // The engine and the console keep handles in objects that outlive the loop.
  Job kept;
  runEventLoop([&kept]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    kept = launch(executor, yieldNow());
    co_await kept.join();
  });
  EXPECT_FALSE(kept.isActive());
  // These calls come after the loop is gone and must not touch it.
  kept.cancel();
  kept = Job();  // releases the task's state after its loop is gone
}

// ---- Scope ----

asio::awaitable<void> launchIntoScope(Log* log, Scope* scope) {
  // The 2 ms sleep puts the late launch after the starter is already inside join.
  co_await sleepMs(2);
  scope->launch(sleepThenLog(log, 5, "late child ended"));
  log->push_back("first child ended");
}

TEST(RuntimeScopeTest, JoinWaitsForEveryChildAlsoOnesLaunchedWhileWaiting) {
  Log log;
  runEventLoop([&log]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Scope scope(executor);
    scope.launch(launchIntoScope(&log, &scope));
    scope.launch(sleepThenLog(&log, 1, "short child ended"));
    co_await scope.join();
    log.push_back("joined");
  });
  // The short child ends at 1 ms. The first child ends at 2 ms after launching one that ends near
  // 7 ms, and join returns only after that late child.
  EXPECT_EQ(log, (Strings{"short child ended", "first child ended", "late child ended", "joined"}));
}

TEST(RuntimeScopeTest, CancelAllCancelsTheRunningChildren) {
  Log log;
  runEventLoop([&log]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Scope scope(executor);
    scope.launch(recordWaits(&log, 60'000));
    scope.launch(recordWaits(&log, 60'000));
    co_await yieldNow();
    // cancelAll reaches both children while they are in their 60 s sleeps.
    scope.cancelAll();
    co_await scope.join();
  });
  // Each child meets its later waits already cancelled, so it runs to its end at once.
  EXPECT_EQ(log, (Strings{"sleep: cancelled", "yield: cancelled", "sleep 0: cancelled",
                          "sleep: cancelled", "yield: cancelled", "sleep 0: cancelled"}));
}

asio::awaitable<void> ownScopeAndLeave(Log* log, std::shared_ptr<Job> child) {
  const Executor executor = co_await asio::this_coro::executor;
  // The scope lives in this frame, and the caller gets a copy of the child's handle, so it can
  // still join the child after the scope is destroyed.
  Scope scope(executor);
  *child = scope.launch(recordWaits(log, 60'000));
  // The yield lets the child enter its sleep before the scope is destroyed.
  co_await yieldNow();
}  // the scope goes with this frame

TEST(RuntimeScopeTest, DestroyingTheScopeCancelsChildrenStillRunning) {
  Log log;
  runEventLoop([&log]() -> asio::awaitable<void> {
    auto child = std::make_shared<Job>();
    co_await ownScopeAndLeave(&log, child);
    co_await child->join();
  });
  // All three waits are cancelled, so destroying the scope cancelled the child that was still
  // sleeping.
  EXPECT_EQ(log, (Strings{"sleep: cancelled", "yield: cancelled", "sleep 0: cancelled"}));
}

/// A child whose clean-up after a cancellation still has to wait.
asio::awaitable<void> childWithCleanUp(Log* log, std::string name) {
  bool cancelled = false;
  try {
    co_await sleepMs(60'000);
  } catch (const asio::system_error&) {
    cancelled = true;
  }
  // A sleep that ran its full time needs no clean-up.
  if (!cancelled) co_return;
  // This turns off throwing on cancellation for this coroutine's later waits, so the 3 ms clean-up
  // sleep completes even though the task stays cancelled.
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await sleepMs(3);
  log->push_back(name + " cleaned up");
}

asio::awaitable<void> parentJoiningAScope(Log* log) {
  const Executor executor = co_await asio::this_coro::executor;
  Scope scope(executor);
  scope.launch(childWithCleanUp(log, "first"));
  scope.launch(childWithCleanUp(log, "second"));
  bool joinFailed = false;
  try {
    co_await scope.join();
  } catch (const asio::system_error&) {
    // This is set only when the escaping exception is a cancellation.
    joinFailed = isCancellation(std::current_exception());
  }
  log->push_back(joinFailed ? "join failed with the cancellation" : "join returned");
  // The cancellation persists after the failed join, so this next wait fails too.
  try {
    co_await yieldNow();
    log->push_back("later wait succeeded");
  } catch (const asio::system_error&) {
    log->push_back("later wait cancelled");
  }
}

TEST(RuntimeScopeTest, JoinOfACancelledTaskWaitsForTheCancelledChildrenThenFails) {
  Log log;
  runEventLoop([&log]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    Job parent = launch(executor, parentJoiningAScope(&log));
    co_await yieldNow();  // the parent waits in join, the children sleep
    co_await yieldNow();
    // Only the parent is cancelled, yet the cancellation reaches both children in its scope.
    parent.cancel();
    co_await parent.join();
  });
  // Both clean-ups come before the join's failure: the join waits out the cancelled children's 3
  // ms clean-ups, then throws the cancellation.
  EXPECT_EQ(log, (Strings{"first cleaned up", "second cleaned up",
                          "join failed with the cancellation", "later wait cancelled"}));
}

// ---- Sleep and yield ----

TEST(RuntimeWaitTest, SleepLastsAtLeastItsTime) {
  runEventLoop([]() -> asio::awaitable<void> {
    const auto start = std::chrono::steady_clock::now();
    co_await sleepMs(20);
    // The time is measured on the steady clock, and only the lower bound holds on every machine.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  });
}

TEST(RuntimeWaitTest, ZeroOrNegativeSleepAndYieldStillLetOthersRun) {
  // -1 stands for a yield; 0 and -5 are sleeps, and a negative time still suspends the task.
  for (const int64_t ms : {int64_t{0}, int64_t{-5}, int64_t{-1}}) {
    Log log;
    runEventLoop([&log, ms]() -> asio::awaitable<void> {
      const Executor executor = co_await asio::this_coro::executor;
      launch(executor, note(&log, "other task ran"));
      if (ms == -1) {
        co_await yieldNow();
      } else {
        co_await sleepMs(ms);
      }
      log.push_back("waited");
    });
    // The launched task logs first in every case, so each wait gave it a turn even though no time
    // was asked for.
    EXPECT_EQ(log, (Strings{"other task ran", "waited"})) << "ms " << ms;
  }
}

// ---- Fatal failures ----

/// Sends the "standard output" notice to standard error, where death tests look.
class StderrOutput final : public Output {
 public:
  void write(std::string_view text) override {
    // The text is written straight to descriptor 2 and the result is ignored; death tests match
    // what the dying process wrote to standard error.
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
  }
};

asio::awaitable<void> failWith(std::string message) {
  // The yield puts the throw after a wait, while the task that launched this one is suspended.
  co_await yieldNow();
  throw std::runtime_error(message);
}

void runWithFailingChild() {
  StderrOutput output;
  // Output goes to this StderrOutput for the run; the other two services are left null.
  ScopedServices scoped({&output, nullptr, nullptr});
  runEventLoop([]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    launch(executor, failWith("child broke"));
    co_await sleepMs(5'000);  // the child's failure aborts long before
  });
}

void runWithFailingTop() {
  StderrOutput output;
  ScopedServices scoped({&output, nullptr, nullptr});
  runEventLoop([]() -> asio::awaitable<void> { co_await failWith("top broke"); });
}

TEST(RuntimeDeathTest, FailureEscapingALaunchedTaskAborts) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary rather
  // than a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_DEATH matches these lines as a regular expression against standard error: the fatal
  // notice, then the unhandled failure's type and text, then the start of a call trace.
  EXPECT_DEATH(runWithFailingChild(),
               "Fatal error: Exception: child broke\n"
               "Unhandled failure: std::runtime_error: child broke\nCall trace:\n");
}

TEST(RuntimeDeathTest, FailureEscapingTheTopTaskAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // For a failing top task, only the fatal notice is matched.
  EXPECT_DEATH(runWithFailingTop(), "Fatal error: Exception: top broke\n");
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
