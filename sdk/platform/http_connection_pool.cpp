#include "sdk/platform/http_connection_pool.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace com::quorvex::qvxsdk {

HttpConnectionPool::HttpConnectionPool() : share_((ensureCurlInitialised(), curl_share_init())) {
  if (!share_) throw std::bad_alloc();
  curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &HttpConnectionPool::lock);
  curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &HttpConnectionPool::unlock);
  curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

void HttpConnectionPool::remember(curl_socket_t socket) {
  if (std::find(sockets_.begin(), sockets_.end(), socket) == sockets_.end()) {
    sockets_.push_back(socket);
  }
}

namespace {

/// The local TCP port of `socket`, or none when it is not an open IP socket.
std::optional<int> localPortOf(curl_socket_t socket) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return {};
}

}  // namespace

curl_socket_t HttpConnectionPool::socketAt(int localPort) {
  // A closed socket's number may have been given to another socket since: the port tells
  // them apart, and a number that is no IP socket any more is forgotten.
  curl_socket_t found = CURL_SOCKET_BAD;
  std::erase_if(sockets_, [&](curl_socket_t socket) {
    const std::optional<int> port = localPortOf(socket);
    if (port == localPort) found = socket;
    return !port;
  });
  return found;
}

void HttpConnectionPool::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<HttpConnectionPool*>(self)->locks_.at(data).lock();
}

void HttpConnectionPool::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<HttpConnectionPool*>(self)->locks_.at(data).unlock();
}

}  // namespace com::quorvex::qvxsdk
