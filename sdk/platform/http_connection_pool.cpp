/*
 * Gives one client its own libcurl connection cache: a share handle that shares only connections,
 * guarded by one mutex per lock kind, plus a list of exactly the sockets libcurl opened through
 * this pool's callbacks. A transfer finds its socket by address pair in socketBetween, claims it,
 * and keeps an upload position per socket. closeSocket drops the entry and tells the claiming user
 * before the descriptor closes, so a reused number never matches a stale entry.
 */
#include "sdk/platform/http_connection_pool.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "sdk/platform/socket_endpoint.h"

namespace com::quorvex::qvxsdk {

// The comma operator runs ensureCurlInitialised before curl_share_init, so global setup comes
// before the share handle even inside the member initialiser.
HttpConnectionPool::HttpConnectionPool() : share_((ensureCurlInitialised(), curl_share_init())) {
  if (!share_) throw std::bad_alloc();
  curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &HttpConnectionPool::lock);
  curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &HttpConnectionPool::unlock);
  // lock and unlock cast this pointer back; copying is deleted, so it keeps pointing at this pool.
  curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

void HttpConnectionPool::trackSockets(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &HttpConnectionPool::openSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &HttpConnectionPool::closeSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
}

curl_socket_t HttpConnectionPool::openSocket(void* self, curlsocktype purpose,
                                             curl_sockaddr* address) {
  // Sockets for any other purpose are refused with CURL_SOCKET_BAD, so every entry in sockets_ is
  // an IP connection.
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  const curl_socket_t socket =
      ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket != CURL_SOCKET_BAD) {
    static_cast<HttpConnectionPool*>(self)->sockets_.push_back(
        LiveSocket{socket, nullptr, std::nullopt});
  }
  return socket;
}

int HttpConnectionPool::closeSocket(void* self, curl_socket_t socket) {
  auto& sockets = static_cast<HttpConnectionPool*>(self)->sockets_;
  const auto found = std::find_if(sockets.begin(), sockets.end(),
                                  [&](const LiveSocket& live) { return live.socket == socket; });
  if (found != sockets.end()) {
    HttpSocketUser* user = found->user;
    // The entry is erased before leaveSocket runs and before close, so the number is gone from the
    // list by the time the system can hand it out again.
    sockets.erase(found);
    if (user) user->leaveSocket();  // still open: its last reading
  }
  return ::close(socket);
}

namespace {

/// The local (getsockname) or peer (getpeername) address of `socket`.
bool endpointOf(curl_socket_t socket, int (*get)(int, sockaddr*, socklen_t*),
                sockaddr_storage& address) {
  socklen_t size = sizeof address;
  return get(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0;
}

}  // namespace

curl_socket_t HttpConnectionPool::socketBetween(std::string_view localIp, int localPort,
                                                std::string_view peerIp, int peerPort) const {
  // The local address is checked first, so getpeername is skipped on a mismatch; two sockets on
  // local port 5000 with different peers are told apart only by the peer check.
  for (const LiveSocket& live : sockets_) {
    sockaddr_storage local{};
    if (!endpointOf(live.socket, &::getsockname, local) ||
        !isSocketEndpoint(local, localIp, localPort)) {
      continue;
    }
    sockaddr_storage peer{};
    if (endpointOf(live.socket, &::getpeername, peer) && isSocketEndpoint(peer, peerIp, peerPort)) {
      return live.socket;
    }
  }
  return CURL_SOCKET_BAD;
}

void HttpConnectionPool::claim(curl_socket_t socket, HttpSocketUser* user) {
  for (LiveSocket& live : sockets_) {
    if (live.socket != socket) continue;
    // Claiming again by the same user does not call leaveSocket; a socket not in the list stays
    // unclaimed.
    if (live.user && live.user != user) live.user->leaveSocket();
    live.user = user;
    return;
  }
}

void HttpConnectionPool::unclaim(const HttpSocketUser* user) {
  for (LiveSocket& live : sockets_) {
    if (live.user == user) live.user = nullptr;
  }
}

std::optional<int64_t> HttpConnectionPool::countedUpTo(curl_socket_t socket) const {
  for (const LiveSocket& live : sockets_) {
    if (live.socket == socket) return live.countedUpTo;
  }
  return std::nullopt;
}

void HttpConnectionPool::setCountedUpTo(curl_socket_t socket, int64_t position) {
  for (LiveSocket& live : sockets_) {
    if (live.socket == socket) live.countedUpTo = position;
  }
}

void HttpConnectionPool::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<HttpConnectionPool*>(self)->locks_.at(data).lock();
}

void HttpConnectionPool::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<HttpConnectionPool*>(self)->locks_.at(data).unlock();
}

}  // namespace com::quorvex::qvxsdk
