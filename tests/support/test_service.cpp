#include "tests/support/test_service.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "sdk/records/json.h"
#include "sdk/records/servers_result.h"
#include "tests/support/sha256.h"

namespace com::quorvex::qvxsdk::test {

namespace {

// Worker threads per server, passed to every CountingPool.
constexpr size_t THREADS_PER_SERVER = 32;
// Largest piece handed to a DataSink in one write, and the size of the garbage block.
constexpr size_t PROVIDE_PIECE_BYTES = 1 << 20;

// Equal only when lengths match and each byte pair matches after tolower; the unsigned char casts
// keep bytes above 127 valid for tolower.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Decodes %XX escapes; a % not followed by two hex digits is copied as is, and + stays +. Example:
// "a%2Fb%zz" becomes "a/b%zz".
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      // Skips the two hex digits just consumed; the loop's ++i passes the last one.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Splits the text after the first ? on &, decoding both halves of each pair; a pair without = gets
// an empty value. Example: "/x?a=1&b&c=%20" gives (a,"1"), (b,""), (c," ").
NameValues queryOf(std::string_view target) {
  NameValues query;
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return query;
  std::string_view rest = target.substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    // Duplicate names are all kept, in request order; queryValue returns the first.
    query.emplace_back(percentDecoded(pair.substr(0, eq)),
                       eq == std::string_view::npos ? "" : percentDecoded(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return query;
}

// path comes from httplib without the query string, while target keeps it; queryOf parses the
// target.
RecordedRequest recordOf(const std::string& scheme, const httplib::Request& request) {
  RecordedRequest record;
  record.scheme = scheme;
  record.method = request.method;
  record.path = request.path;
  record.target = request.target;
  record.query = queryOf(request.target);
  for (const auto& [name, value] : request.headers) {
    // httplib adds these two itself; they were not sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    record.headers.emplace_back(name, value);
  }
  record.remotePort = request.remote_port;
  return record;
}

/// The bytes of the download endpoint: a fixed block, sent over and over.
const std::string& garbageBlock() {
  // Built once on first use as a function-local static and shared by every download; each byte
  // depends only on its index.
  static const std::string block = [] {
    std::string bytes(PROVIDE_PIECE_BYTES, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 17) & 0xFF);
    return bytes;
  }();
  return block;
}

/// Writes up to `count` bytes of `pattern`, repeated from `offset`.
bool writeRepeated(const std::string& pattern, size_t offset, size_t count,
                   httplib::DataSink& sink) {
  // An empty pattern falls back to the garbage block, which also keeps the modulo below from
  // dividing by zero.
  const std::string& source = pattern.empty() ? garbageBlock() : pattern;
  while (count > 0) {
    // Example: a 10-byte pattern with offset 25 and count 8 writes pattern bytes 5..9, then 0..2.
    const size_t at = offset % source.size();
    const size_t piece = std::min(count, source.size() - at);
    // A false sink write means the client went away; the caller hands that false on to httplib.
    if (!sink.write(source.data() + at, piece)) return false;
    offset += piece;
    count -= piece;
  }
  return true;
}

}  // namespace

// Header names compare case-insensitively; the first match wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

// Query names compare exactly, after percent decoding.
std::optional<std::string> RecordedRequest::queryValue(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return std::nullopt;
}

/// httplib's thread pool, counting the connections that it is handed.
class TestService::CountingPool : public httplib::ThreadPool {
 public:
  // The counter is held by shared_ptr so that every pool new_task_queue makes adds to the one
  // count the service reads.
  CountingPool(size_t threads, std::shared_ptr<std::atomic<int64_t>> accepted)
      : httplib::ThreadPool(threads), accepted_(std::move(accepted)) {}
  // Each connection httplib accepts reaches the pool as one task, so each enqueue counts one
  // connection.
  void enqueue(std::function<void()> task) override {
    accepted_->fetch_add(1);
    httplib::ThreadPool::enqueue(std::move(task));
  }

 private:
  std::shared_ptr<std::atomic<int64_t>> accepted_;
};

TestService::TestService(TestServiceOptions options)
    : options_(std::move(options)),
      certificates_(options_.certificate),
      accepted_(std::make_shared<std::atomic<int64_t>>(0)) {
  // Both servers exist before is_valid is checked, so a bad certificate or key ends construction
  // with a thrown error.
  https_ = std::make_unique<httplib::SSLServer>(certificates_.serverCertFile().c_str(),
                                                certificates_.serverKeyFile().c_str());
  http_ = std::make_unique<httplib::Server>();
  if (!https_->is_valid()) throw std::runtime_error("test service: TLS setup failed");
  configure(*https_, "https");
  configure(*http_, "http");
  // bind_to_any_port picks a free port and returns it, or a value of zero or less on failure.
  httpsPort_ = https_->bind_to_any_port("127.0.0.1");
  httpPort_ = http_->bind_to_any_port("127.0.0.1");
  if (httpsPort_ <= 0 || httpPort_ <= 0) throw std::runtime_error("test service: cannot bind");
  for (httplib::Server* server : {static_cast<httplib::Server*>(https_.get()), http_.get()}) {
    // listen_after_bind blocks until stop(), so each server serves on its own listener thread.
    listeners_.emplace_back([server] { server->listen_after_bind(); });
  }
  // stop() does nothing to a server that is not yet running: wait for both.
  while (!https_->is_running() || !http_->is_running()) std::this_thread::yield();
}

TestService::~TestService() {
  stop();
}

void TestService::stop() {
  {
    // Setting stopping_ under the lock makes stop() run once, from a test or the destructor, and
    // lets waiters that test it under the same lock never miss the wake-up.
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  // Waking paused and stalled handlers first lets their workers return, which the listener joins
  // below depend on.
  changed_.notify_all();
  https_->stop();
  http_->stop();
  for (std::thread& listener : listeners_) listener.join();
}

void TestService::configure(httplib::Server& server, const std::string& scheme) {
  // Each server builds its own pool, both counting into the one accepted_ counter.
  server.new_task_queue = [accepted = accepted_] {
    return new CountingPool(THREADS_PER_SERVER, accepted);
  };
  server.set_keep_alive_max_count(1000);
  // An idle kept-alive connection holds a server thread, and stop() waits for it; but the
  // same limit also applies to a new connection's first request, which a client slowed
  // down by sanitizers on a loaded machine may send a second or more after its TLS
  // handshake (the connection was then closed under it).
  server.set_keep_alive_timeout(5);
  // For the same reason a body may pause for seconds; the service waits rather than answer
  // 400 in the middle of a measurement.
  server.set_read_timeout(30);
  server.set_write_timeout(30);
  server.set_tcp_nodelay(true);
  // Bodyless requests are recorded at once; HEAD requests also arrive here, which handle and
  // answerDefault treat like GET.
  server.Get(".*", [this, scheme](const httplib::Request& request, httplib::Response& response) {
    handle(scheme, request, response, recordOf(scheme, request));
  });
  auto withBody = [this, scheme](const httplib::Request& request, httplib::Response& response,
                                 const httplib::ContentReader& reader) {
    // The body is streamed through the reader, so uploads of any size are hashed and counted in
    // full while only the first LOGGED_BODY_LIMIT bytes are kept.
    RecordedRequest record = recordOf(scheme, request);
    Sha256 digest;
    reader([&](const char* data, size_t size) {
      digest.add(data, size);
      record.bodyLength += static_cast<int64_t>(size);
      // The min keeps the subtraction from wrapping once the copy is full; then room is 0 and each
      // piece is only hashed and counted.
      const size_t room = RecordedRequest::LOGGED_BODY_LIMIT -
                          std::min(RecordedRequest::LOGGED_BODY_LIMIT, record.body.size());
      record.body.append(data, std::min(size, room));
      // Returning true keeps reading, so the whole body is consumed before any answer.
      return true;
    });
    record.bodySha256 = digest.hex();
    handle(scheme, request, response, std::move(record));
  };
  server.Post(".*", withBody);
  server.Put(".*", withBody);
  server.Patch(".*", withBody);
  server.Delete(".*", withBody);
}

void TestService::handle(const std::string&, const httplib::Request&, httplib::Response& response,
                         RecordedRequest record) {
  // Logging comes before any delay or stall, so waitForRequests sees a request while its answer is
  // still held back.
  log(record);
  // HEAD uses answers scripted for GET.
  const std::string method = record.method == "HEAD" ? "GET" : record.method;
  std::optional<Answer> answer = scriptedAnswer(method, record.path);
  if (!answer) {
    answerDefault(record, response);
    return;
  }
  // A delay cut short by stop() answers 503 instead of the scripted answer.
  if (answer->delayMs > 0 && !pause(answer->delayMs)) {
    response.status = 503;
    return;
  }
  respond(*answer, response);
}

// A queued answer is used once and removed, oldest first; only when none is left does the standing
// answer apply, copied so it serves every later request too.
std::optional<Answer> TestService::scriptedAnswer(const std::string& method,
                                                  const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto key = std::make_pair(method, path);
  if (auto queued = queued_.find(key); queued != queued_.end() && !queued->second.empty()) {
    Answer answer = std::move(queued->second.front());
    queued->second.pop_front();
    return answer;
  }
  if (auto standing = standing_.find(key); standing != standing_.end()) return standing->second;
  return std::nullopt;
}

void TestService::answerDefault(const RecordedRequest& record, httplib::Response& response) {
  const bool get = record.method == "GET" || record.method == "HEAD";
  // Routes compare the path without its query; configured paths carry no leading slash, so one is
  // added.
  if (get && record.path == "/" + options_.serversPath) {
    response.set_content(defaultServersBody(), "application/json");
  } else if (record.method == "POST" && record.path == "/" + options_.resultPath) {
    response.set_content(defaultResultBody(), "application/json");
  } else if (get && record.path == PING_UPLOAD_PATH) {
    // The reply waits pingDelayMs unless stop() comes first; an early stop still answers.
    pause(options_.pingDelayMs);
    response.set_content("", "text/plain");
  } else if (record.method == "POST" && record.path == PING_UPLOAD_PATH) {
    response.set_content("", "text/plain");  // the body was read and dropped
  } else if (get && record.path == GARBAGE_PATH) {
    // ckSize counts mebibytes: ckSize=25 streams 26214400 bytes; a missing, negative or
    // non-numeric value streams nothing.
    const auto chunks = record.queryValue("ckSize");
    int64_t mebibytes = 0;
    try {
      mebibytes = chunks ? std::max<int64_t>(0, std::stoll(*chunks)) : 0;
    } catch (const std::exception&) {
      mebibytes = 0;
    }
    streamGarbage(mebibytes * (int64_t{1} << 20), response);
  } else {
    response.status = 404;
    response.set_content("Not Found", "text/plain");
  }
}

// Answers without any of the four streaming options go out as one buffer.
void TestService::respond(const Answer& answer, httplib::Response& response) {
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.set_header(name, value);
  const bool streamed =
      answer.repeatBodyTo || answer.chunked || answer.dropAfterBytes || answer.stallAfterBytes;
  if (!streamed) {
    response.set_content(answer.body, answer.contentType);
    return;
  }
  // The providers share this copy, which outlives respond; its body is padded with whole repeats,
  // so byte n still equals original byte n modulo the original length, e.g. 1000 bytes grow to
  // 66000, the first multiple of 1000 not below 65536.
  auto shared = std::make_shared<Answer>(answer);
  // Whole repeats of a short body, so that each write carries a useful amount.
  if (!answer.body.empty()) {
    while (shared->body.size() < PROVIDE_PIECE_BYTES / 16) shared->body += answer.body;
  }
  // repeatBodyTo when set, otherwise the unpadded body's size; an empty body with repeatBodyTo
  // streams garbage-block bytes.
  const auto length =
      static_cast<size_t>(answer.repeatBodyTo.value_or(static_cast<int64_t>(answer.body.size())));
  // A chunked provider gets no length from httplib, so it ends the stream itself with done once
  // the offset reaches length.
  if (answer.chunked) {
    response.set_chunked_content_provider(
        answer.contentType, [this, shared, length](size_t offset, httplib::DataSink& sink) {
          if (offset >= length) {
            sink.done();
            return true;
          }
          return provide(shared, offset, length - offset, sink);
        });
    return;
  }
  // httplib announces length as Content-Length and passes the bytes still owed on each call.
  response.set_content_provider(
      length, answer.contentType,
      [this, shared](size_t offset, size_t remaining, httplib::DataSink& sink) {
        return provide(shared, offset, remaining, sink);
      });
}

bool TestService::provide(std::shared_ptr<Answer> answer, size_t offset, size_t remaining,
                          httplib::DataSink& sink) {
  // httplib calls again with the offset advanced by what was written.
  size_t count = std::min(remaining, PROVIDE_PIECE_BYTES);
  // Example: dropAfterBytes 1500 on a 4000-byte answer writes bytes 0..1499, and the next call at
  // offset 1500 returns false.
  if (answer->dropAfterBytes) {
    const auto limit = static_cast<size_t>(*answer->dropAfterBytes);
    if (offset >= limit) return false;  // closes the connection mid-body
    count = std::min(count, limit - offset);
  }
  if (answer->stallAfterBytes) {
    const auto limit = static_cast<size_t>(*answer->stallAfterBytes);
    // Bytes up to the limit are sent, then the worker blocks until stop() and only then fails the
    // write, so the client sees a stalled body.
    if (offset >= limit) {
      waitUntilStopped();
      return false;
    }
    count = std::min(count, limit - offset);
  }
  return writeRepeated(answer->body, offset, count, sink);
}

void TestService::streamGarbage(int64_t length, httplib::Response& response) {
  // A zero length needs no provider: an empty body is sent directly.
  if (length == 0) {
    response.set_content("", "application/octet-stream");
    return;
  }
  // Repeating the one shared block by offset keeps any download length from costing more memory.
  response.set_content_provider(static_cast<size_t>(length), "application/octet-stream",
                                [](size_t offset, size_t remaining, httplib::DataSink& sink) {
                                  return writeRepeated(garbageBlock(), offset,
                                                       std::min(remaining, PROVIDE_PIECE_BYTES),
                                                       sink);
                                });
}

// Host and port of the HTTPS server, without a scheme.
std::string TestService::apiHost() const {
  return "127.0.0.1:" + std::to_string(httpsPort_);
}

std::string TestService::baseUrl(bool https) const {
  return https ? "https://127.0.0.1:" + std::to_string(httpsPort_)
               : "http://127.0.0.1:" + std::to_string(httpPort_);
}

QuorvexServer TestService::ownServer() const {
  // plainTestServer advertises the plain HTTP port, while apiHost still names the HTTPS one.
  const bool https = !options_.plainTestServer;
  const std::string base = baseUrl(https);
  const int port = https ? httpsPort_ : httpPort_;
  // The URLs join the chosen base with the garbage and ping-upload paths.
  return {"1",
          "Local test server",
          "Quorvex tests",
          "127.0.0.1:" + std::to_string(port),
          base + GARBAGE_PATH,
          base + PING_UPLOAD_PATH};
}

std::string TestService::defaultServersBody() const {
  return serversBody({ownServer()});
}

// Wraps the servers in a ServersResult with success "true", encoded with consoleJson.
std::string TestService::serversBody(const std::vector<QuorvexServer>& servers) {
  return encodeJson(ServersResult{"true", ServersResultData{servers}}, consoleJson);
}

// The fixed answer for result posts when no answer is scripted.
std::string TestService::defaultResultBody() {
  return R"({"success":"true","data":{"session":{"TestID":"local-test-1","ClientIP":"127.0.0.1",)"
         R"("Provider":"Quorvex tests","Losses":0.0,"DownloadDetails":[],"UploadDetails":[]},)"
         R"("name":""}})";
}

void TestService::setAnswer(std::string method, std::string path, Answer answer) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier standing answer for the same method and path.
  standing_[{std::move(method), std::move(path)}] = std::move(answer);
}

void TestService::queueAnswer(std::string method, std::string path, Answer answer) {
  std::lock_guard lock(mutex_);
  // Queued answers pile up per method and path and are used oldest first.
  queued_[{std::move(method), std::move(path)}].push_back(std::move(answer));
}

void TestService::answerServers(Answer answer) {
  // Adds the leading slash that request paths carry, matching the default routes.
  setAnswer("GET", "/" + options_.serversPath, std::move(answer));
}

void TestService::answerResult(Answer answer) {
  setAnswer("POST", "/" + options_.resultPath, std::move(answer));
}

void TestService::clearAnswers() {
  std::lock_guard lock(mutex_);
  standing_.clear();
  queued_.clear();
}

std::vector<RecordedRequest> TestService::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers can read it while requests keep arriving.
  return log_;
}

std::vector<RecordedRequest> TestService::requestsTo(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> matching;
  for (const RecordedRequest& record : log_) {
    // Exact match on the path, which holds no query string.
    if (record.path == path) matching.push_back(record);
  }
  return matching;
}

size_t TestService::requestCount() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

void TestService::clearRequests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

bool TestService::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Counts every logged request, earlier ones included unless clearRequests ran; false when the
  // timeout passes first.
  return changed_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
}

int64_t TestService::acceptedConnections() const {
  return accepted_->load();
}

void TestService::log(RecordedRequest record) {
  {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(record));
  }
  // Notifies after unlocking, so woken waiters do not block at once on the mutex.
  changed_.notify_all();
}

bool TestService::pause(int64_t ms) {
  std::unique_lock lock(mutex_);
  // True when the whole delay passed, false when stop() cut it short; logged requests also wake
  // this variable, and the predicate sends those wakes back to sleep.
  return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

void TestService::waitUntilStopped() {
  std::unique_lock lock(mutex_);
  // Blocks a worker until stop(); provide uses it for stalls.
  changed_.wait(lock, [&] { return stopping_; });
}

}  // namespace com::quorvex::qvxsdk::test
