#include "sdk/platform/http_connection_pool.h"

#include <stdexcept>

namespace com::quorvex::qvxsdk {

HttpConnectionPool::HttpConnectionPool() : share_((ensureCurlInitialised(), curl_share_init())) {
  if (!share_) throw std::bad_alloc();
  curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &HttpConnectionPool::lock);
  curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &HttpConnectionPool::unlock);
  curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

void HttpConnectionPool::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<HttpConnectionPool*>(self)->locks_.at(data).lock();
}

void HttpConnectionPool::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<HttpConnectionPool*>(self)->locks_.at(data).unlock();
}

}  // namespace com::quorvex::qvxsdk
