// The awaiting side of one request: a type-erased completion handler that an I/O thread
// can complete. Completing posts the result to the handler's own executor, so the
// awaiting coroutine always resumes on its event loop.
#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>

#include <exception>
#include <memory>
#include <utility>

#include "sdk/platform/http_client.h"

namespace com::quorvex::qvxsdk {

class HttpCompletion {
 public:
  virtual ~HttpCompletion() = default;
  /// Hands the outcome to the awaiting coroutine. Any thread; call at most once.
  virtual void complete(std::exception_ptr failure, HttpResponse response) = 0;
};

template <class Handler>
class HttpCompletionFor final : public HttpCompletion {
 public:
  explicit HttpCompletionFor(Handler handler)
      : handler_(std::move(handler)),
        // Keeps the event loop running while the request is away on an I/O thread.
        work_(asio::prefer(asio::get_associated_executor(handler_),
                           asio::execution::outstanding_work.tracked)) {}

  void complete(std::exception_ptr failure, HttpResponse response) override {
    auto resume = [handler = std::move(handler_), failure,
                   response = std::move(response)]() mutable {
      // The cancellation slot belongs to the awaiting coroutine: free it on its loop.
      asio::get_associated_cancellation_slot(handler).clear();
      std::move(handler)(failure, std::move(response));
    };
    asio::post(work_, std::move(resume));
  }

 private:
  Handler handler_;
  decltype(asio::prefer(asio::get_associated_executor(std::declval<Handler&>()),
                        asio::execution::outstanding_work.tracked)) work_;
};

template <class Handler>
std::unique_ptr<HttpCompletion> makeHttpCompletion(Handler handler) {
  return std::make_unique<HttpCompletionFor<Handler>>(std::move(handler));
}

}  // namespace com::quorvex::qvxsdk
