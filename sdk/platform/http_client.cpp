/*
 * Runs each request as a transfer on a shared I/O worker. execute builds an HttpTransfer from the
 * request, the client's config and pool, then runs the send hook and awaits perform. perform hands
 * the transfer to the worker and ties it to the awaiting coroutine's cancellation. A null pool
 * marks the client closed, and close gives the pool back to its worker.
 */
#include "sdk/platform/http_client.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/use_awaitable.hpp>

#include "sdk/platform/http_completion.h"
#include "sdk/platform/http_connection_pool.h"
#include "sdk/platform/http_failure.h"
#include "sdk/platform/http_transfer.h"
#include "sdk/platform/http_worker.h"

namespace com::quorvex::qvxsdk {

struct HttpClient::Impl {
  HttpClientConfig config;
  std::shared_ptr<HttpConnectionPool> pool = std::make_shared<HttpConnectionPool>();

  bool closed() const { return pool == nullptr; }

  HttpWorker& worker() {
    // Chosen once per pool at its first request, so every later request of this client goes to the
    // same worker.
    if (!pool->worker) pool->worker = &leastLoadedHttpWorker();
    return *pool->worker;
  }

  void close() {
    std::shared_ptr<HttpConnectionPool> released = std::move(pool);
    // A pool that never sent a request has no connections and no thread.
    if (released && released->worker) released->worker->release(std::move(released));
  }
};

namespace {

/// Hands a transfer to its I/O thread and ties it to the awaiting coroutine's
/// cancellation slot.
struct StartTransfer {
  template <class Handler>
  void operator()(Handler handler, HttpWorker* worker,
                  std::unique_ptr<HttpTransfer> transfer) const {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      // Captures the worker and the transfer's id, not the transfer, whose ownership passes to the
      // worker below. Any cancellation type other than none cancels it by id.
      slot.assign([worker, id = transfer->id()](asio::cancellation_type type) {
        if (type != asio::cancellation_type::none) worker->cancel(id);
      });
    }
    // Set before add, as the transfer is moved to the worker there and cannot be reached after.
    transfer->completion = makeHttpCompletion(std::move(handler));
    worker->add(std::move(transfer));
  }
};

asio::awaitable<HttpResponse> perform(HttpWorker& worker, std::unique_ptr<HttpTransfer> transfer) {
  return asio::async_initiate<const asio::use_awaitable_t<>&,
                              void(std::exception_ptr, HttpResponse)>(
      StartTransfer{}, asio::use_awaitable, &worker, std::move(transfer));
}

}  // namespace

HttpClient::HttpClient(HttpClientConfig config) : impl_(std::make_shared<Impl>()) {
  impl_->config = std::move(config);
}

HttpClient::~HttpClient() {
  close();
}

asio::awaitable<HttpResponse> HttpClient::execute(HttpRequest request) {
  // The coroutine keeps its own reference, so Impl outlives a client destroyed while the request
  // is away.
  const std::shared_ptr<Impl> impl = impl_;
  if (impl->closed()) throw closedClientFailure();
  auto transfer = std::make_unique<HttpTransfer>(std::move(request), impl->config, impl->pool);
  HttpWorker& worker = impl->worker();
  CallAttributes attributes;
  if (impl->config.onSend) impl->config.onSend(attributes);
  HttpResponse response = co_await perform(worker, std::move(transfer));
  // Attributes written by the send hook before sending ride on the finished response.
  response.attributes = std::move(attributes);
  co_return response;
}

void HttpClient::close() {
  impl_->close();
}

}  // namespace com::quorvex::qvxsdk
