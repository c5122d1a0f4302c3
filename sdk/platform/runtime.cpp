// The task runtime on Asio: see runtime.h for the rules. Kept small on purpose; every
// piece below exists because Asio 1.22 lacks it (task handles, scopes, "launch only
// schedules") or because a rule needs it spelt out (cancellation, fatal failures).
#include "sdk/platform/runtime.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/platform/failure.h"
#include "sdk/platform/services.h"

namespace com::quorvex::qvxsdk {

struct Job::State {
  asio::cancellation_signal signal;  // bound to the task; must outlive its coroutine
  WaitList ended;                    // the tasks in join()
  bool active = true;
  bool cancelRequested = false;
};

namespace {

[[noreturn]] void throwCancellation() {
  throw asio::system_error(asio::error::operation_aborted);
}

/// The task's own coroutine: wait for the starter to wait, then run the body.
asio::awaitable<void> runTask(asio::awaitable<void> body) {
  // co_spawn has started us at once; this post hands control back to the starter. A
  // cancel() that arrives meanwhile marks our cancellation state, and the co_await
  // below then fails before the body runs.
  co_await asio::post(asio::use_awaitable);
  co_await std::move(body);
}

/// co_spawn's completion handler: marks the end, wakes the joiners, and treats an
/// escaping failure other than a cancellation as fatal.
struct TaskEnd {
  std::shared_ptr<Job::State> state;
  Executor executor;

  void operator()(std::exception_ptr failure) {
    state->active = false;
    state->ended.wakeAll();
    if (failure && !isCancellation(failure)) fatalFailure(failure);
    // The coroutine's cancellation slot lives in state->signal, and the coroutine is not
    // quite gone while this handler runs: keep the state until the loop's next turn.
    asio::post(executor, [keep = std::move(state)] {});
  }
};

asio::awaitable<void> waitForEnd(std::shared_ptr<Job::State> state) {
  if (!state) co_return;
  const uint64_t seen = state->ended.version();
  if (state->active) co_await state->ended.waitPast(seen);  // woken only by the end
}

}  // namespace

// ---- WaitList ----

void WaitList::wakeAll() {
  ++version_;
  for (asio::steady_timer* waiter : waiters_) waiter->cancel();
}

asio::awaitable<void> WaitList::waitPast(uint64_t seen) {
  if (version_ != seen) co_return;
  const Executor executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, asio::steady_timer::time_point::max());
  waiters_.push_back(&timer);
  struct Leave {
    std::vector<asio::steady_timer*>& waiters;
    asio::steady_timer* timer;
    ~Leave() { std::erase(waiters, timer); }
  } leave{waiters_, &timer};
  asio::error_code ended;  // always operation_aborted: the timer never expires
  auto token = asio::redirect_error(asio::use_awaitable, ended);
  co_await timer.async_wait(token);
  if (version_ == seen) throwCancellation();  // not a wakeAll(): our task was cancelled
}

// ---- Event loop and tasks ----

void runEventLoop(std::function<asio::awaitable<void>()> top) {
  asio::io_context loop(1);
  auto onEnd = [](std::exception_ptr failure) {
    if (failure && !isCancellation(failure)) fatalFailure(failure);
  };
  asio::co_spawn(loop, std::move(top), onEnd);
  loop.run();  // returns once no task is left
}

Job launch(const Executor& executor, asio::awaitable<void> body) {
  Job job;
  job.state_ = std::make_shared<Job::State>();
  auto onEnd =
      asio::bind_cancellation_slot(job.state_->signal.slot(), TaskEnd{job.state_, executor});
  asio::co_spawn(executor, runTask(std::move(body)), std::move(onEnd));
  return job;
}

void Job::cancel() {
  // Emitting once is enough (the cancellation is sticky) and keeps a task that waits
  // for its own clean-up from being interrupted a second time.
  if (!state_ || !state_->active || state_->cancelRequested) return;
  state_->cancelRequested = true;
  state_->signal.emit(asio::cancellation_type::terminal);
}

bool Job::isActive() const {
  return state_ && state_->active;
}

asio::awaitable<void> Job::join() {
  return waitForEnd(state_);  // not a coroutine itself: the wait must not need *this
}

// ---- Scope ----

Scope::Scope(Executor executor) : executor_(std::move(executor)) {}

Scope::~Scope() {
  cancelAll();
}

Job Scope::launch(asio::awaitable<void> body) {
  std::erase_if(children_, [](const Job& child) { return !child.isActive(); });
  Job child = qvxsdk::launch(executor_, std::move(body));
  children_.push_back(child);
  return child;
}

void Scope::cancelAll() {
  for (Job& child : children_) child.cancel();
}

asio::awaitable<void> Scope::joinChildren(bool cancelling) {
  for (;;) {
    auto running = std::find_if(children_.begin(), children_.end(),
                                [](const Job& child) { return child.isActive(); });
    if (running == children_.end()) co_return;
    if (cancelling) cancelAll();  // again each time: children may launch children
    Job child = *running;         // a copy: launches while we wait may reallocate children_
    co_await child.join();
  }
}

asio::awaitable<void> Scope::join() {
  std::exception_ptr cancellation;
  try {
    co_await joinChildren(false);
    co_return;
  } catch (const asio::system_error&) {
    cancellation = std::current_exception();
    if (!isCancellation(cancellation)) throw;
  }
  // Our task is cancelled, and stays so. Stop it from failing every wait until the
  // children have ended, then let the cancellation go on.
  const bool throwing = co_await asio::this_coro::throw_if_cancelled();
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await joinChildren(true);
  co_await asio::this_coro::throw_if_cancelled(throwing);
  std::rethrow_exception(cancellation);
}

// ---- Waits ----

asio::awaitable<void> sleepMs(int64_t ms) {
  if (ms <= 0) {
    co_await yieldNow();
    co_return;
  }
  const Executor executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, std::chrono::milliseconds(ms));
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> yieldNow() {
  co_await asio::post(asio::use_awaitable);
  // A post cannot be cancelled: a cancel() that came in meanwhile fails this wait here.
  const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  const bool throwing = co_await asio::this_coro::throw_if_cancelled();
  if (throwing && state.cancelled() != asio::cancellation_type::none) throwCancellation();
}

// ---- Fatal failures ----

namespace {

void writeStderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;  // nothing sensible to do about a broken standard error
    text.remove_prefix(static_cast<size_t>(n));
  }
}

/// The failure's dynamic type and message, e.g. "std::runtime_error: boom".
std::string describe(const std::exception_ptr& failure) {
  std::string type = "unknown";
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    if (const std::type_info* info = abi::__cxa_current_exception_type()) {
      int status = 0;
      char* name = abi::__cxa_demangle(info->name(), nullptr, nullptr, &status);
      type = status == 0 && name ? name : info->name();
      std::free(name);
    }
  }
  const auto message = failureMessage(failure);
  return message ? type + ": " + *message : type;
}

}  // namespace

void fatalFailure(std::exception_ptr failure) {
  try {
    if (Output* output = services().output) output->line("Fatal error: " + failureText(failure));
    writeStderr("Unhandled failure: " + describe(failure) + "\nCall trace:\n");
  } catch (...) {
    // Out of memory or worse: still abort below.
  }
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  std::abort();
}

}  // namespace com::quorvex::qvxsdk
