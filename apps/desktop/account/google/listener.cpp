/*
 * Runs one browser sign-in from socket to session. run_attempt binds the listener first, because
 * begin needs the port, posts the opener to the executor, and then serves the listener, the
 * connections and two pipes from one poll loop. Other threads wake the loop through those pipes:
 * the stop callback writes to one and OpenerAnswer to the other. Bytes gather in a Connection
 * until a blank line appears; parse_head then reads them, consume judges a GET, and reply answers.
 * The loop leaves its result in outcome, and a code found there goes to exchange_code after the
 * sockets are closed.
 */
#include "apps/desktop/account/google/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

namespace account::google {
namespace {

// Sole owner of one descriptor, with -1 meaning none. A move leaves -1 behind, so a number the
// system may have handed out again is not closed twice.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);  // raw-fs: a socket or wake pipe, not a file
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The opener's answer, handed from the blocking pool to the loop through a pipe. A task dropped
// before it ran (its executor stopping) answers false as it goes.
struct OpenerAnswer {
  // Both ends live in this shared object, so an opener that answers after run_attempt has returned
  // still writes to an open pipe and not to a descriptor number since reused.
  Fd read_end;
  Fd write_end;
  std::once_flag once;
  void answer(bool opened) {
    // The first answer wins: once the opener has reported true, the false from ~OpenerTask writes
    // nothing.
    std::call_once(once, [&] {
      const char byte = opened ? '1' : '0';
      (void)!::write(write_end.get(), &byte, 1);  // raw-fs: a socket or wake pipe, not a file
    });
  }
};

struct OpenerTask {
  std::shared_ptr<OpenerAnswer> answer;
  ~OpenerTask() {
    if (answer) answer->answer(false);
  }
  OpenerTask(std::shared_ptr<OpenerAnswer> a) : answer(std::move(a)) {}
  // Moving empties the source's pointer, so destroying the moved-from task does not send an early
  // false.
  OpenerTask(OpenerTask&&) = default;
};

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte fixes the length. 0x80 to 0xc1 and 0xf5 upward give 0 and fail, as does a
    // sequence cut short by the end of the text.
    std::size_t len = c < 0x80 ? 1 : (c >= 0xc2 && c <= 0xdf) ? 2 : (c >= 0xe0 && c <= 0xef) ? 3 : (c >= 0xf0 && c <= 0xf4) ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    const auto d = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
    // The second byte excludes what the length test lets through: e0 9f and f0 8f are overlong, ed
    // a0 begins a surrogate, and f4 90 lies beyond U+10FFFF.
    if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d >= 0xa0) || (c == 0xf0 && d < 0x90) || (c == 0xf4 && d >= 0x90))
      return false;
    i += len;
  }
  return true;
}

bool iequals_host(std::string_view name) {
  // The name is compared untrimmed, so "Host " with a space before the colon has five characters
  // and does not count as a Host line.
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != "host"[i]) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Writes the whole reply and shuts the sending side, within 5 seconds; failures are ignored.
void reply(int fd, std::string_view bytes) {
  // Real time, not the client's clock: an injected clock may stand still, and the poll loop serves
  // nobody else while a reply is being sent.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLOUT, 0};
    (void)::poll(&p, 1, static_cast<int>(left.count()));
  }
  ::shutdown(fd, SHUT_WR);
}

struct Connection {
  Fd fd;
  std::string buffer;
  // Set once at accept, on the client's clock. Bytes that trickle in do not extend it.
  base::Clock::Instant head_deadline;
};

// How long the loop may sleep before it looks at the clock again: an injected clock moves without
// waking anyone.
constexpr std::chrono::milliseconds kClockLook{250};
constexpr std::size_t kMaxConnections = 256;

}  // namespace

std::optional<Head> parse_head(std::string_view buffer) {
  // The whole buffer is tested, including any bytes that arrived after the blank line.
  if (!valid_utf8(buffer)) return std::nullopt;
  const auto end = buffer.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view head = buffer.substr(0, end);
  const auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  std::vector<std::string_view> parts;
  // Every single space splits, so a doubled space yields an empty part and the count of three
  // fails.
  for (std::size_t start = 0;;) {
    const auto space = request_line.find(' ', start);
    parts.push_back(request_line.substr(start, space == std::string_view::npos ? space : space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  if (parts.size() != 3 || !parts[2].starts_with("HTTP/1.")) return std::nullopt;
  std::optional<std::string_view> host;
  int hosts = 0;
  std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto next = rest.find("\r\n");
    const std::string_view line = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !iequals_host(line.substr(0, colon))) continue;
    ++hosts;
    host = trim(line.substr(colon + 1));
  }
  if (hosts != 1) return std::nullopt;
  // Exactly one Host line was seen, so host holds a value here. The strings are copies because the
  // views point into the caller's buffer.
  return Head{std::string(parts[0]), std::string(parts[1]), std::string(*host)};
}

std::expected<SignedIn, ErrorKind> run_attempt(const Client& client,
                                               const std::function<bool(const std::string&)>& opener,
                                               std::stop_token stop, const ListenerOptions& options) {
  base::Clock& clock = client.clock();
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener) return std::unexpected(ErrorKind::unavailable);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  // Port 0 lets the system choose; getsockname then writes the chosen port back into address. It
  // is in network order, hence ntohs below.
  socklen_t length = sizeof address;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 64) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return std::unexpected(ErrorKind::unavailable);
  const auto port = ntohs(address.sin_port);
  if (options.on_listening) options.on_listening(port);

  auto begun = begin(client.endpoints().authorization, client.config().client_id, port, clock);
  Attempt& attempt = begun.attempt;

  // Wakes the loop when the attempt is stopped.
  int wake_pipe[2];
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(ErrorKind::unavailable);
  Fd wake_read(wake_pipe[0]), wake_write(wake_pipe[1]);
  // Runs on the thread that requests the stop, or right here if it was already requested. Declared
  // after the pipe's Fds, it is destroyed before them, and its destructor waits for a running
  // callback, so the write cannot hit a closed descriptor.
  std::stop_callback on_stop(stop, [fd = wake_write.get()] {
    (void)!::write(fd, "x", 1);  // raw-fs: a wake pipe, not a file
  });

  auto opened = std::make_shared<OpenerAnswer>();
  int opener_pipe[2];
  if (::pipe2(opener_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(ErrorKind::unavailable);
  opened->read_end = Fd(opener_pipe[0]);
  opened->write_end = Fd(opener_pipe[1]);
  // Connections are accepted while the opener runs: a system opener may wait for the browser.
  {
    OpenerTask task(opened);
    const bool posted = options.blocking->post(
        [task = std::move(task), opener, url = begun.url](std::stop_token) mutable {
          bool ok = false;
          try {
            ok = opener(url);
          } catch (...) {
            ok = false;
          }
          task.answer->answer(ok);
        });
    if (!posted) return std::unexpected(ErrorKind::unavailable);
  }

  std::vector<Connection> connections;
  std::optional<std::expected<std::string, ErrorKind>> outcome;
  bool opener_pending = true;
  while (!outcome) {
    if (stop.stop_requested()) {
      outcome = std::unexpected(ErrorKind::cancelled);
      break;
    }
    const auto now = clock.now();
    if (now >= attempt.deadline) {
      outcome = std::unexpected(ErrorKind::timed_out);
      break;
    }
    // Heads that took too long are dropped without a reply.
    std::erase_if(connections, [&](const Connection& c) { return now >= c.head_deadline; });

    std::vector<pollfd> fds;
    fds.push_back({wake_read.get(), POLLIN, 0});
    fds.push_back({listener.get(), POLLIN, 0});
    // poll skips a negative descriptor. The slot stays in place after the opener has answered so
    // that connections still start at index 3.
    fds.push_back({opener_pending ? opened->read_end.get() : -1, POLLIN, 0});
    for (const auto& c : connections) fds.push_back({c.fd.get(), POLLIN, 0});
    // Sleeps until the nearest deadline, but no longer than kClockLook: with 180 s left the wait
    // is clamped to 250 ms and poll gets 251. The added millisecond makes up for the cast rounding
    // down, which would otherwise spin with a zero timeout just before a deadline.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(attempt.deadline - now);
    for (const auto& c : connections)
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(c.head_deadline - now));
    wait = std::clamp(wait, std::chrono::milliseconds(0), kClockLook);
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()) + 1);
    if (ready < 0 && errno != EINTR) {
      outcome = std::unexpected(ErrorKind::unavailable);
      break;
    }
    // A timeout or an interrupted call leaves nothing to read in fds; going round again rechecks
    // the stop request and the clock.
    if (ready <= 0) continue;
    // The wake byte is left unread.
    if (fds[0].revents) continue;  // stopped: seen at the top
    // Looked at before the connections: if a failed opener and a callback show up in the same
    // round, the attempt ends as unavailable and the callback is not read.
    if (opener_pending && fds[2].revents) {
      char byte = '0';
      opener_pending = false;
      if (::read(opened->read_end.get(), &byte, 1) != 1 || byte != '1') {  // raw-fs: a socket or wake pipe, not a file
        outcome = std::unexpected(ErrorKind::unavailable);
        break;
      }
    }
    // Parsed heads are answered in the order their connections were accepted.
    for (std::size_t i = 3; i < fds.size() && !outcome; ++i) {
      if (!fds[i].revents) continue;
      // fds was built from connections in the same order, so slot 3 is connection 0. Finished
      // entries just lose their descriptor inside this loop and are erased after it, and new ones
      // are accepted later still; otherwise the indices would shift.
      Connection& c = connections[i - 3];
      char chunk[1024];
      const ssize_t n = ::recv(c.fd.get(), chunk, sizeof chunk, 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) {
        c.fd.reset();  // ended or failed before its head: dropped
        continue;
      }
      c.buffer.append(chunk, static_cast<std::size_t>(n));
      if (c.buffer.find("\r\n\r\n") == std::string::npos) {
        // With the default limit, 8192 bytes without a blank line may still wait for more, while
        // 8193 drop the connection.
        if (c.buffer.size() > options.head_limit) c.fd.reset();
        continue;
      }
      const auto head = parse_head(c.buffer);
      if (!head) {
        c.fd.reset();  // no reply to what cannot be read as a request
        continue;
      }
      // A method other than GET keeps this error and gets the refusal page without touching the
      // attempt.
      std::expected<std::string, ErrorKind> checked = std::unexpected(ErrorKind::invalid_response);
      if (head->method == "GET") checked = consume(attempt, head->target, head->host, clock.now());
      reply(c.fd.get(), checked ? success_page() : refusal_page());
      c.fd.reset();
      // The attempt's own flag ends the loop, not the page sent: a refused callback that leaves it
      // unset lets the browser try again, while one that sets it ends the wait even when checked
      // holds an error.
      if (attempt.used) outcome = std::move(checked);
    }
    std::erase_if(connections, [](const Connection& c) { return !c.fd; });
    if (outcome) break;
    if (fds[1].revents) {
      for (;;) {
        // Accepts until the queue is empty. The listener is non-blocking, so the last call fails
        // at once instead of stalling the loop.
        Fd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!accepted) break;  // nothing more now, or an accept error: the loop goes on
        if (connections.size() >= kMaxConnections) continue;  // closed at once
        connections.push_back(Connection{std::move(accepted), {}, clock.now() + options.head_time});
      }
    }
  }
  // A later callback to this port finds nothing.
  connections.clear();
  listener.reset();
  if (!*outcome) return std::unexpected(outcome->error());
  auto result = client.exchange_code(attempt, **outcome, stop);
  // A stop wins over whatever the exchange returned, so even a completed sign-in is reported as
  // cancelled.
  if (stop.stop_requested()) return std::unexpected(ErrorKind::cancelled);
  return result;
}

}  // namespace account::google
