// The non-template parts of the holders: subscription bookkeeping and the byte counter.
#include "sdk/platform/state_holder.h"

#include <algorithm>

namespace com::quorvex::qvxsdk {

namespace detail {

Subscription::Subscription(Subscribers& subscribers, const Executor& executor)
    : subscribers_(subscribers), executor_(executor) {
  std::lock_guard lock(subscribers_.mutex_);
  subscribers_.loops_.push_back(executor_);
}

Subscription::~Subscription() {
  std::lock_guard lock(subscribers_.mutex_);
  auto& loops = subscribers_.loops_;
  loops.erase(std::find(loops.begin(), loops.end(), executor_));
}

}  // namespace detail

ByteCounter::ByteCounter(int64_t initial) : impl_(std::make_shared<Impl>(initial)) {}

int64_t ByteCounter::value() const noexcept {
  return impl_->read();
}

void ByteCounter::add(int64_t delta) noexcept {
  Impl& impl = *impl_;
  impl.value.fetch_add(delta);
  // The common case: a wake is already on its way, and it will read this add.
  if (impl.wakePending.load()) return;
  if (impl.wakePending.exchange(true)) return;
  // The wake holds the counter weakly: the engine may drop the counter meanwhile. With
  // no subscriber the flag stays set until one subscribes (and reads the value).
  std::weak_ptr<Impl> weak = impl_;
  impl.subscribers.postToLoop([weak] {
    if (auto counter = weak.lock()) counter->wake();
  });
}

void ByteCounter::set(int64_t next) {
  if (impl_->value.exchange(next) != next) impl_->subscribers.wakeAll();
}

}  // namespace com::quorvex::qvxsdk
