#include "base/testing/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <thread>

#include "base/sha256.h"
#include "base/testing/self_signed.h"
#include "base/testing/temp_dir.h"

namespace base::testing {

// The release is permanent: a later hold() returns at once, so one released Stall no longer delays
// the replies that share it.
void Stall::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  cv_.notify_all();
}

void Stall::wait_reached() {
  std::unique_lock lock(mutex_);
  // A release also ends this wait, so a test does not hang when the stall is let go before any
  // response reaches it.
  cv_.wait(lock, [&] { return reached_ || released_; });
}

// Called on the serving thread. It announces its arrival first, so a test in wait_reached() can go
// on and decide when to release it.
void Stall::hold() {
  std::unique_lock lock(mutex_);
  reached_ = true;
  cv_.notify_all();
  cv_.wait(lock, [&] { return released_; });
}

// Returns the first header whose name matches without regard to case. The whole name must match:
// "content" does not find "Content-Type". The unsigned char parameter matters because std::tolower
// is undefined for negative values other than EOF.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  auto lower = [](unsigned char c) { return std::tolower(c); };
  for (const auto& [key, value] : headers)
    if (std::ranges::equal(key, name, {}, lower, lower)) return value;
  return std::nullopt;
}

void generated_bytes(std::uint64_t offset, std::span<char> out) {
  // A 251-byte cycle (prime, so it never lines up with power-of-two pieces) mixed with the
  // offset's high bits, so a piece repeated or shifted by a multiple of the cycle still differs.
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint64_t at = offset + i;
    // Each byte depends only on its absolute offset, so a range can be checked without producing
    // what precedes it. At offset 65536 the cycle gives 25 and the high bits give 1, so the byte
    // is 25 ^ 1 = 24.
    out[i] = static_cast<char>((at % 251) ^ ((at >> 16) & 0xff));
  }
}

std::string generated_bytes(std::uint64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  generated_bytes(offset, std::span<char>(bytes));
  return bytes;
}

Reply make_reply(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

struct HttpServer::Impl {
  ServerOptions options;
  std::unique_ptr<TempDir> tls_dir;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;

  // Guards the routes, fallback, received requests, stalls and `stopping`. `listen_ended` is
  // atomic instead, because the constructor polls it without the lock.
  mutable std::mutex mutex;
  mutable std::condition_variable received_cv;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  Handler fallback;
  std::vector<ReceivedRequest> received;
  std::vector<std::shared_ptr<Stall>> stalls;
  bool stopping = false;
  std::atomic<bool> listen_ended{false};

  // Stalls are released when the server stops, so no serving thread waits forever.
  void track(const std::shared_ptr<Stall>& stall) {
    if (!stall) return;
    std::lock_guard lock(mutex);
    // The destructor goes through the list only once, so a stall that arrives after that must be
    // released here or its serving thread would block the join.
    if (stopping) stall->release();
    stalls.push_back(stall);
  }

  // `reader` is null for methods registered without a body reader; the body is then taken from
  // `req.body`.
  void serve(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
    // httplib would cut every answer to a request's Range by itself (even a 503 became a 416); a
    // stand-in must answer exactly as its test scripts, so the range is left to the handler. The
    // request object is httplib's own mutable local, so clearing it is sound.
    const_cast<httplib::Request&>(req).ranges.clear();
    ReceivedRequest got;
    got.method = req.method;
    got.path = req.path;
    got.target = req.target;
    for (const auto& [name, value] : req.headers) got.headers.emplace_back(name, value);
    base::Sha256 hash;
    auto take = [&](const char* data, std::size_t size) {
      // Only the first `kept_body_bytes` are stored, while the size and hash cover everything.
      // With a limit of 10 and 8 bytes stored, a piece of 5 adds 2. The inner min keeps the
      // unsigned subtraction from wrapping.
      std::size_t keep = std::min(size, options.kept_body_bytes - std::min(options.kept_body_bytes, got.body.size()));
      got.body.append(data, keep);
      got.body_size += size;
      hash.update(data, size);
      return true;
    };
    if (reader != nullptr && req.is_multipart_form_data()) {
      // cpp-httplib always parses a multipart body itself; the parts are written back in the
      // canonical form (the same boundary, a Content-Disposition and optional Content-Type per
      // part), so a test sees their order, names, file names, types and exact contents.
      const auto& type = req.get_header_value("Content-Type");
      const auto at = type.find("boundary=");
      // 9 is the length of "boundary=".
      const std::string boundary = at == std::string::npos ? std::string() : type.substr(at + 9);
      bool first = true;
      auto text = [&](const std::string& t) { return take(t.data(), t.size()); };
      (*reader)(
          [&](const httplib::MultipartFormData& part) {
            // Every delimiter but the first needs a line break before it, to end the previous
            // part's contents. All of this text goes through `take`, so the recorded size and hash
            // describe the rebuilt body.
            std::string head = (first ? "--" : "\r\n--") + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                               part.name + "\"";
            if (!part.filename.empty()) head += "; filename=\"" + part.filename + "\"";
            head += "\r\n";
            if (!part.content_type.empty()) head += "Content-Type: " + part.content_type + "\r\n";
            first = false;
            return text(head + "\r\n");
          },
          take);
      if (!first) text("\r\n--" + boundary + "--\r\n");
    } else if (reader != nullptr) {
      (*reader)(take);
    } else
      take(req.body.data(), req.body.size());
    got.body_sha256 = hash.finish_hex();

    Handler handler;
    {
      // The request is recorded before its handler runs, so wait_for_requests() can return while
      // the reply is still being made or held. The handler is copied out and called after the lock
      // is dropped, so it may itself call on() or requests().
      std::lock_guard lock(mutex);
      received.push_back(got);
      received_cv.notify_all();
      // A HEAD request uses the GET route, but the handler still sees "HEAD" as the method.
      if (auto it = routes.find({got.method == "HEAD" ? "GET" : got.method, got.path}); it != routes.end())
        handler = it->second;
      else
        handler = fallback;
    }
    Reply reply = handler ? handler(got) : make_reply(404, "not found");
    // Both stalls are registered before either is held, so the destructor can always free this
    // thread.
    track(reply.stall_before_head);
    track(reply.stall_in_body);
    if (reply.stall_before_head) reply.stall_before_head->hold();

    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (!reply.generated_size && reply.chunked) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      res.set_chunked_content_provider(reply.content_type, [body](std::size_t offset, httplib::DataSink& sink) {
        std::size_t n = std::min<std::size_t>(64 * 1024, body->size() - offset);
        if (n > 0 && !sink.write(body->data() + offset, n)) return false;
        // done() ends the chunked body. An empty body skips the write and ends on the first call.
        if (offset + n == body->size()) sink.done();
        return true;
      });
      return;
    }
    if (!reply.generated_size && (reply.stall_in_body || reply.cut_after_bytes)) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      auto stall = reply.stall_in_body;
      std::uint64_t stall_at = reply.stall_after_bytes;
      // The flag is shared because the provider's call operator is const and could not change a
      // captured bool.
      auto stalled = std::make_shared<bool>(false);
      auto cut = reply.cut_after_bytes;
      // The full size is announced even when the body will be cut, so the client sees the
      // connection end before the promised length.
      res.set_content_provider(body->size(), reply.content_type,
                               [body, stall, stall_at, stalled, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (cut && offset >= *cut) return false;
                                 if (stall && !*stalled && offset >= stall_at) {
                                   *stalled = true;
                                   stall->hold();
                                 }
                                 std::uint64_t end = body->size();
                                 // Until the stall has happened, no piece may run past its
                                 // position. For 100,000 bytes with a stall at 70,000, the pieces
                                 // are 65,536 and 4,464 bytes, then the hold, then the remaining
                                 // 30,000.
                                 if (stall && !*stalled) end = std::min<std::uint64_t>(end, stall_at);
                                 if (cut) end = std::min<std::uint64_t>(end, *cut);
                                 std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(64 * 1024, end - offset));
                                 return sink.write(body->data() + offset, n);
                               });
      return;
    }
    if (!reply.generated_size) {
      res.set_content(reply.body, reply.content_type);
      return;
    }
    std::uint64_t size = *reply.generated_size;
    auto stall = reply.stall_in_body;
    std::uint64_t stall_at = reply.stall_after_bytes;
    auto stalled = std::make_shared<bool>(false);
    std::uint64_t from = reply.generated_from;
    auto cut = reply.cut_after_bytes;
    auto produce = [size, stall, stall_at, stalled, from, cut](std::size_t offset, httplib::DataSink& sink) {
      if (cut && offset >= *cut) return false;
      if (stall && !*stalled && offset >= stall_at) {
        *stalled = true;
        stall->hold();
      }
      std::uint64_t end = size;
      if (stall && !*stalled) end = std::min<std::uint64_t>(end, stall_at);
      if (cut) end = std::min<std::uint64_t>(end, *cut);
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(64 * 1024, end - offset));
      // `offset` counts from the start of this reply and `from` places it in the endless pattern,
      // so a reply to a range starting at 1000 with `generated_from` 1000 carries the same bytes
      // as that stretch of the full content.
      std::string piece = generated_bytes(from + offset, n);
      if (!sink.write(piece.data(), piece.size())) return false;
      // `sink.done` is tested first because calling an empty std::function throws.
      if (offset + n == size && sink.done) sink.done();
      return true;
    };
    if (reply.chunked)
      res.set_chunked_content_provider(reply.content_type, [produce](std::size_t offset, httplib::DataSink& sink) {
        return produce(offset, sink);
      });
    else
      res.set_content_provider(static_cast<std::size_t>(size), reply.content_type,
                               [produce](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return produce(offset, sink);
                               });
  }
};

HttpServer::HttpServer(ServerOptions options, const std::string& tls_host) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  if (options.tls) {
    impl_->tls_dir = std::make_unique<TempDir>("http-server-tls");
    auto cert = *impl_->tls_dir / "cert.pem";
    auto key = *impl_->tls_dir / "key.pem";
    write_self_signed(cert, key, tls_host);
    impl_->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  auto& server = *impl_->server;
  if (!server.is_valid()) throw std::runtime_error("stand-in HTTP server could not be set up");
  // The callbacks and the thread hold this raw pointer. It stays valid because Impl lives on the
  // heap and the destructor joins the thread before freeing it.
  Impl* impl = impl_.get();
  auto plain = [impl](const httplib::Request& req, httplib::Response& res) { impl->serve(req, res, nullptr); };
  auto with_body = [impl](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    impl->serve(req, res, &reader);
  };
  // Each pattern matches any path, so the choice of route is left to serve(). httplib sends HEAD
  // requests through the Get handlers as well.
  server.Get(".*", plain);
  server.Options(".*", plain);
  server.Post(".*", with_body);
  server.Put(".*", with_body);
  server.Patch(".*", with_body);
  server.Delete(".*", with_body);
  // The port is bound before the thread starts, so base_url() is usable as soon as the constructor
  // returns.
  port_ = server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("stand-in HTTP server could not bind 127.0.0.1");
  impl_->thread = std::thread([impl] {
    impl->server->listen_after_bind();
    // Lets the constructor's loop below finish even if listening fails at once.
    impl->listen_ended = true;
  });
  // httplib's stop() does nothing until the accept loop runs, so a server stopped right after it
  // was made would never end; the loop starts within microseconds, and httplib offers nothing to
  // wait on.
  while (!server.is_running() && !impl_->listen_ended) std::this_thread::yield();
}

// The order matters: the listening call returns only after its serving threads finish, so a stall
// still held would make the join wait forever.
HttpServer::~HttpServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    for (auto& stall : impl_->stalls) stall->release();
  }
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Registering the same method and path again replaces the handler. The path must equal the
// request's path exactly, without its query.
void HttpServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void HttpServer::otherwise(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

void HttpServer::reply(std::string method, std::string path, Reply reply) {
  // Every request gets its own copy of the reply, but the copies share the same Stall objects.
  on(std::move(method), std::move(path), [reply = std::move(reply)](const ReceivedRequest&) { return reply; });
}

std::filesystem::path HttpServer::certificate_path() const {
  return impl_->tls_dir ? *impl_->tls_dir / "cert.pem" : std::filesystem::path();
}

std::string HttpServer::base_url() const {
  return (impl_->options.tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

// Returns a copy, so the caller can examine it while more requests arrive.
std::vector<ReceivedRequest> HttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

// `count` is the total since the server was made, not the number of new requests. There is no
// deadline, so a request that never comes blocks the caller.
void HttpServer::wait_for_requests(std::size_t count) const {
  std::unique_lock lock(impl_->mutex);
  impl_->received_cv.wait(lock, [&] { return impl_->received.size() >= count; });
}

namespace {

// A TCP socket bound to 127.0.0.1 on a port the system picks; `address` receives where.
int bound_socket(sockaddr_in& address) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  // The zeroed port asks the system for a free one; getsockname then writes the chosen port into
  // `address`. The caller owns the returned descriptor.
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind 127.0.0.1");
  }
  return fd;
}

}  // namespace

// The socket is bound but never listens, so connections to the port are refused. Keeping it open
// stops the system from giving the port to someone else meanwhile.
ClosedPort::ClosedPort() {
  sockaddr_in address;
  socket_ = bound_socket(address);
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() { ::close(socket_); }

UnacceptedPort::UnacceptedPort() {
  sockaddr_in address;
  listener_ = bound_socket(address);
  if (::listen(listener_, 0) != 0) throw std::runtime_error("listen");
  port_ = ntohs(address.sin_port);
  // With a backlog of 0 Linux queues one finished handshake; a few more non-blocking connects
  // fill the queue, after which the kernel drops new SYNs and a connect waits for its deadline.
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so that the connects which find the queue full do not hang this constructor.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The descriptors stay open until the destructor, since the fillers must keep occupying the
    // queue.
    fillers_.push_back(fd);
  }
}

UnacceptedPort::~UnacceptedPort() {
  for (int fd : fillers_) ::close(fd);
  if (listener_ >= 0) ::close(listener_);
}

}  // namespace base::testing
