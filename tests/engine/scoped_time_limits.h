// Restores the process-wide client time limits after a test that shortens them.
#pragma once

#include "sdk/engine/client_factories.h"

namespace com::quorvex::qvxsdk::engine_test {

class ScopedTimeLimits {
 public:
  ScopedTimeLimits() : saved_(clientTimeLimits()) {}
  ~ScopedTimeLimits() { clientTimeLimits() = saved_; }
  ScopedTimeLimits(const ScopedTimeLimits&) = delete;
  ScopedTimeLimits& operator=(const ScopedTimeLimits&) = delete;

 private:
  ClientTimeLimits saved_;
};

}  // namespace com::quorvex::qvxsdk::engine_test
