#include "base/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "base/http/internal/curl_global.h"
#include "base/result.h"
#include "fmt/format.h"

namespace base::http {

namespace {

constexpr int kMaxRedirects = 5;
constexpr std::size_t kMaxIdleHandles = 8;
// Larger than curl's 16 KiB and 64 KiB defaults: fewer callbacks per megabyte on loopback and
// fast links, at a fixed cost per handle.
constexpr long kDownloadBufferBytes = 256 * 1024;
constexpr long kUploadBufferBytes = 256 * 1024;

bool is_followable_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A header line a server could not split: a CR, LF or NUL in a name or value would let the value
// end the header and start another, so such a request is refused instead of sent.
bool header_is_clean(const Header& header) {
  if (header.name.empty()) return false;
  for (char c : header.name)
    if (c <= ' ' || c == ':' || c == 0x7f) return false;
  return header.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return std::string(text);
}

std::optional<std::uint64_t> content_length(const Headers& headers) {
  auto value = headers.find("content-length");
  if (!value) return std::nullopt;
  auto text = trim(*value);
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

// (scheme, host, port) of a URL, for telling whether a redirect leaves the origin.
std::optional<std::string> origin_of(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::nullopt;
  std::optional<std::string> origin;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    std::string joined;
    bool ok = true;
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
      char* value = nullptr;
      if (curl_url_get(parsed, part, &value, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0) != CURLUE_OK) ok = false;
      joined += value != nullptr ? value : "";
      joined += '\n';
      curl_free(value);
    }
    if (ok) origin = joined;
  }
  curl_url_cleanup(parsed);
  return origin;
}

// Why the client itself ended a transfer; decides the error over curl's own code.
enum class Stop { none, too_large, sink_failed, sink_done, source_failed };

// State of one hop of one request, reached from curl's callbacks.
struct Transfer {
  AnswerSink* sink = nullptr;
  std::stop_token stop;
  std::uint64_t cap = 0;
  bool follow = false;
  bool head_only = false;  // HEAD: Content-Length describes a body that never comes
  BodySource* body = nullptr;
  std::uint64_t body_sent = 0;

  Head current;             // head being read (1xx and redirects pass through here)
  bool reading_head = true;
  std::optional<Head> final_head;
  bool redirecting = false;  // the answer is a redirect this client follows; its body is dropped
  std::uint64_t received = 0;
  std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();

  Stop stopped = Stop::none;
  std::string cause;  // of sink_failed / source_failed
};

void end_of_head(Transfer& t) {
  t.reading_head = false;
  if (t.current.status >= 100 && t.current.status < 200) {
    t.reading_head = true;  // an interim answer; the real one follows
    return;
  }
  if (t.follow && is_followable_redirect(t.current.status) && t.current.headers.find("location")) {
    t.redirecting = true;
    return;
  }
  t.final_head = t.current;
  if (auto length = content_length(t.current.headers); !t.head_only && length && *length > t.cap) {
    t.stopped = Stop::too_large;
    return;
  }
  auto flow = t.sink->begin(*t.final_head);
  if (!flow.has_value()) {
    t.stopped = Stop::sink_failed;
    t.cause = std::move(flow).error();
  } else if (*flow == Flow::stop) {
    t.stopped = Stop::sink_done;
  }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  t.last_data = std::chrono::steady_clock::now();
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t.current = Head{};
    t.reading_head = true;
    t.redirecting = false;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      auto code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), t.current.status);
    }
    return n;
  }
  if (!t.reading_head) return n;  // trailers after a chunked body
  if (line == "\r\n" || line == "\n") {
    end_of_head(t);
    return t.stopped == Stop::none ? n : 0;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t.current.headers.empty()) {
    // An obsolete folded line continues the previous value.
    auto entries = t.current.headers.entries();
    entries.back().second += " " + trim(line);
    t.current.headers.clear();
    for (auto& [name, value] : entries) t.current.headers.add(std::move(name), std::move(value));
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  t.current.headers.add(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  t.last_data = std::chrono::steady_clock::now();
  if (t.redirecting || !t.final_head) return n;
  t.received += n;
  if (t.received > t.cap) {
    t.stopped = Stop::too_large;
    return 0;
  }
  auto flow = t.sink->write(std::string_view(data, n));
  if (!flow.has_value()) {
    t.stopped = Stop::sink_failed;
    t.cause = std::move(flow).error();
    return 0;
  }
  if (*flow == Flow::stop) {
    t.stopped = Stop::sink_done;
    return 0;
  }
  return n;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::uint64_t total = t.body->size();
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, total - t.body_sent));
  auto got = t.body->read(std::span<char>(buffer, want == 0 ? 1 : want));
  if (!got.has_value()) {
    t.stopped = Stop::source_failed;
    t.cause = std::move(got).error();
    return CURL_READFUNC_ABORT;
  }
  if (*got > want) {
    t.stopped = Stop::source_failed;
    t.cause = fmt::format("the request body holds more than its declared {} bytes", total);
    return CURL_READFUNC_ABORT;
  }
  if (*got == 0 && t.body_sent < total) {
    t.stopped = Stop::source_failed;
    t.cause = fmt::format("the request body ended after {} of its declared {} bytes", t.body_sent, total);
    return CURL_READFUNC_ABORT;
  }
  t.body_sent += *got;
  return *got;
}

int on_seek(void* user, curl_off_t offset, int origin) {
  auto& t = *static_cast<Transfer*>(user);
  if (offset != 0 || origin != SEEK_SET || !t.body->rewind()) return CURL_SEEKFUNC_CANTSEEK;
  t.body_sent = 0;
  return CURL_SEEKFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
      return ErrorKind::connection;
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorKind::cancelled;
    default:
      return ErrorKind::other;
  }
}

// Collects an answer's body in memory; the cap is the client's, checked before each write.
class MemorySink final : public AnswerSink {
 public:
  std::expected<Flow, std::string> write(std::string_view bytes) override {
    body.append(bytes);
    return Flow::more;
  }
  std::string body;
};

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

}  // namespace

// One easy handle for good inside its own multi handle: the multi handle holds the connection
// cache, so a pooled pair reuses connections, and curl_multi_wakeup lets a stop request end a
// wait at once instead of at the next progress tick.
struct Client::Handle {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};
  ~Handle() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

Client::Client(ClientOptions options) : options_(std::move(options)) {}
Client::~Client() = default;

Result<std::shared_ptr<Client>> Client::create(ClientOptions options) {
  if (!internal::curl_ready()) return std::unexpected(Error{ErrorKind::other, "The HTTP library could not start.", {}});
  auto client = std::shared_ptr<Client>(new Client(std::move(options)));
  // Make one handle now, so a client that cannot work fails here instead of on first use.
  auto handle = client->take_handle();
  if (!handle) return std::unexpected(Error{ErrorKind::other, "The HTTP library could not make a transfer handle.", {}});
  client->give_back(std::move(handle));
  return client;
}

std::unique_ptr<Client::Handle> Client::take_handle() const {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto handle = std::move(idle_.back());
      idle_.pop_back();
      return handle;
    }
  }
  auto handle = std::make_unique<Handle>();
  handle->multi = curl_multi_init();
  handle->easy = curl_easy_init();
  if (handle->multi == nullptr || handle->easy == nullptr) return nullptr;
  return handle;
}

void Client::give_back(std::unique_ptr<Handle> handle) const {
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMaxIdleHandles) idle_.push_back(std::move(handle));
}

Result<Response> Client::send(const Request& request, std::stop_token stop) const {
  MemorySink sink;
  auto head = TRY(stream(request, sink, std::move(stop)));
  return Response{head.status, std::move(head.headers), std::move(sink.body)};
}

Result<Head> Client::stream(const Request& request, AnswerSink& sink, std::stop_token stop) const {
  auto failure = [&](ErrorKind kind, std::string_view method, const std::string& url, std::string_view cause,
                     std::optional<Head> head = std::nullopt) {
    return std::unexpected(Error{kind, fmt::format("{} {}: {}", method, safe_url(url), cause), std::move(head)});
  };
  for (const auto& header : request.headers)
    if (!header_is_clean(header))
      return failure(ErrorKind::other, request.method, request.url,
                     fmt::format("the header \"{}\" holds a line break or is not a valid name.",
                                 header_is_clean(Header{header.name, "", false}) ? header.name : "?"));

  auto handle = take_handle();
  if (!handle) return failure(ErrorKind::other, request.method, request.url, "the HTTP library could not start.");
  auto connect_timeout = request.connect_timeout.value_or(options_.connect_timeout);
  auto total_timeout = request.total_timeout.value_or(options_.total_timeout);

  std::string method = request.method;
  std::string url = request.url;
  std::vector<Header> headers = request.headers;
  BodySource* body = request.body.get();
  auto first_origin = origin_of(url);

  for (int hop = 0;; ++hop) {
    CURL* easy = handle->easy;
    curl_easy_reset(easy);
    handle->error_text[0] = '\0';
    Transfer t;
    t.sink = &sink;
    t.stop = stop;
    t.cap = request.max_answer_bytes.value_or(options_.max_answer_bytes);
    t.follow = request.follow_redirects;
    t.head_only = method == "HEAD";
    t.body = body;

    Slist list;
    auto append = [&](const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); };
    for (const auto& header : headers) append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    if (request.range_from) append(fmt::format("Range: bytes={}-", *request.range_from));
    // No waiting for "100 Continue": many servers never send it and the wait costs a second.
    append("Expect:");

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    if (options_.no_proxy) curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options_.keep_alive.count()));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options_.keep_alive.count()));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handle->error_text);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kDownloadBufferBytes);
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());
    if (body != nullptr) {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_read);
      curl_easy_setopt(easy, CURLOPT_READDATA, &t);
      curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, on_seek);
      curl_easy_setopt(easy, CURLOPT_SEEKDATA, &t);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    } else if (method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    CURLcode code = CURLE_OK;
    bool cancelled = false;
    bool stalled = false;
    long poll_ms = 1000;
    if (request.stall_timeout) poll_ms = std::clamp<long>(static_cast<long>(request.stall_timeout->count()), 1, 1000);
    curl_multi_add_handle(handle->multi, easy);
    {
      CURLM* multi = handle->multi;
      std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
      for (;;) {
        int running = 0;
        if (curl_multi_perform(handle->multi, &running) != CURLM_OK) {
          code = CURLE_FAILED_INIT;
          break;
        }
        if (running == 0) {
          int queued = 0;
          while (CURLMsg* message = curl_multi_info_read(handle->multi, &queued))
            if (message->msg == CURLMSG_DONE) code = message->data.result;
          break;
        }
        if (stop.stop_requested()) {
          cancelled = true;
          break;
        }
        if (request.stall_timeout && std::chrono::steady_clock::now() - t.last_data >= *request.stall_timeout) {
          stalled = true;
          break;
        }
        curl_multi_poll(handle->multi, nullptr, 0, static_cast<int>(poll_ms), nullptr);
      }
    }
    curl_multi_remove_handle(handle->multi, easy);
    // Reset before the handle goes back idle, so it keeps no pointer to `list` or `t`.
    char* next_url = nullptr;
    std::string redirect;
    if (code == CURLE_OK && t.redirecting && curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next_url) == CURLE_OK &&
        next_url != nullptr)
      redirect = next_url;
    std::string curl_text = handle->error_text[0] != '\0' ? handle->error_text : curl_easy_strerror(code);
    curl_off_t connect_us = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_us);
    curl_easy_reset(easy);

    auto fail = [&](ErrorKind kind, std::string_view cause) {
      give_back(std::move(handle));
      return failure(kind, method, url, cause, t.final_head);
    };
    if (cancelled || (code == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()))
      return fail(ErrorKind::cancelled, "cancelled.");
    if (stalled)
      return fail(ErrorKind::timeout, fmt::format("no data arrived for {} ms.", request.stall_timeout->count()));
    switch (t.stopped) {
      case Stop::too_large:
        return fail(ErrorKind::too_large, fmt::format("the answer is larger than the {} bytes allowed.", t.cap));
      case Stop::sink_failed:
        return fail(ErrorKind::other, fmt::format("the answer could not be stored: {}", t.cause));
      case Stop::source_failed:
        return fail(ErrorKind::other, fmt::format("the request body could not be read: {}", t.cause));
      case Stop::sink_done:
        give_back(std::move(handle));
        return std::move(*t.final_head);
      case Stop::none:
        break;
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
      return fail(ErrorKind::timeout, connect_us > 0
                                          ? fmt::format("no complete answer within {} ms.", total_timeout.count())
                                          : fmt::format("could not connect within {} ms.", connect_timeout.count()));
    }
    if (code != CURLE_OK) return fail(kind_of(code), curl_text + ".");
    if (!t.redirecting) {
      give_back(std::move(handle));
      if (!t.final_head) return failure(ErrorKind::other, method, url, "the answer had no status line.");
      return std::move(*t.final_head);
    }

    // A redirect this request asked to follow.
    if (request.https_redirects_only &&
        (hop + 1 > *request.https_redirects_only || !redirect.starts_with("https://"))) {
      give_back(std::move(handle));
      return failure(ErrorKind::other, method, url, "a redirect this request does not follow.", t.current);
    }
    if (hop + 1 > kMaxRedirects) return fail(ErrorKind::other, fmt::format("more than {} redirects.", kMaxRedirects));
    if (redirect.empty()) return fail(ErrorKind::other, "a redirect without a usable location.");
    int status = t.current.status;
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
      // As browsers do: the next request is a GET without the body.
      if (method != "HEAD") method = "GET";
      body = nullptr;
      std::erase_if(headers, [](const Header& h) { return same_name(h.name, "content-type") || same_name(h.name, "content-length"); });
    } else if (body != nullptr && !body->rewind()) {
      return fail(ErrorKind::other, "a redirect asks to send the body again, and it cannot be re-read.");
    }
    auto next_origin = origin_of(redirect);
    if (!next_origin || next_origin != first_origin)
      std::erase_if(headers, [&](const Header& h) { return is_sensitive(h, options_.sensitive_headers); });
    url = std::move(redirect);
  }
}

}  // namespace base::http
