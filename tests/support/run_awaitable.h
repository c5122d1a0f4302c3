// Runs one coroutine to its end on a private event loop, for tests that drive Asio
// directly. Bounded: a coroutine still running after the bound is cancelled and the
// call fails.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace com::quorvex::qvxsdk::test {

/// Runs `task` until it ends and returns its value or rethrows its failure. Throws
/// std::runtime_error when it is still running after `bound`.
template <class T>
T runAwaitable(asio::awaitable<T> task,
               std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  asio::io_context loop;
  asio::cancellation_signal cancel;
  std::optional<T> value;
  std::exception_ptr failure;
  bool ended = false;
  auto onEnd = [&](std::exception_ptr error, T result) {
    ended = true;
    failure = error;
    if (!error) value = std::move(result);
  };
  asio::co_spawn(loop, std::move(task), asio::bind_cancellation_slot(cancel.slot(), onEnd));
  loop.run_for(bound);
  if (!ended) {
    // Let it unwind before the loop goes away.
    cancel.emit(asio::cancellation_type::terminal);
    loop.run_for(std::chrono::seconds(5));
    throw std::runtime_error("the coroutine did not end in time");
  }
  if (failure) std::rethrow_exception(failure);
  return std::move(*value);
}

}  // namespace com::quorvex::qvxsdk::test
