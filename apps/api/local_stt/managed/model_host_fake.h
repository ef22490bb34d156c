// A loopback stand-in for the model host: serves generated weights files (the pattern of
// base::testing::generated_bytes) and honours "Range: bytes=N-" with 206, or 416 when N is at or
// past the end. Each file can be told to misbehave: ignore ranges, stall or die part way, send
// more bytes than it should, or send the right number of wrong bytes. For tests; thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "apps/api/local_stt/catalog/model.h"
#include "base/sha256.h"
#include "base/testing/http_server.h"

namespace local_stt::managed::testing {

struct HostedFile {
  explicit HostedFile(std::uint64_t bytes = 0) : size(bytes) {}
  std::uint64_t size = 0;
  bool honour_ranges = true;
  // Body bytes past the file's end, sent without a Content-Length (a body that runs over).
  std::uint64_t extra_bytes = 0;
  bool wrong_bytes = false;  // the right size, a shifted pattern
  std::optional<std::uint64_t> cut_after_bytes;
  std::shared_ptr<base::testing::Stall> stall;
  std::uint64_t stall_after_bytes = 0;
};

class ModelHost {
 public:
  ModelHost() = default;

  // Serves `file` at "/<name>"; a later call replaces the behaviour.
  void serve(const std::string& name, HostedFile file) {
    {
      std::lock_guard lock(mutex_);
      files_[name] = file;
    }
    server_.on("GET", "/" + name, [this, name](const base::testing::ReceivedRequest& request) {
      HostedFile f;
      {
        std::lock_guard lock(mutex_);
        f = files_.at(name);
      }
      return answer(f, request.header("range"));
    });
  }

  // A catalogue entry whose source is this host's copy of `name`, with the true size and digest.
  catalog::ModelSpec row(const std::string& id, const std::string& name, std::uint64_t size) const {
    catalog::ModelSpec s;
    s.id = id;
    s.display_name = id;
    s.file_name = name;
    s.source_url = server_.base_url() + "/" + name;
    s.bytes = size;
    s.sha256 = base::sha256_hex(base::testing::generated_bytes(0, size));
    s.language = "auto";
    return s;
  }

  base::testing::HttpServer& server() { return server_; }

 private:
  static base::testing::Reply answer(const HostedFile& f, const std::optional<std::string>& range) {
    auto reply = base::testing::make_reply(200);
    std::uint64_t from = 0;
    if (f.honour_ranges && range && range->starts_with("bytes=")) {
      from = std::stoull(range->substr(6));
      if (from >= f.size) {
        reply.status = 416;
        reply.headers = {{"Content-Range", "bytes */" + std::to_string(f.size)}};
        return reply;
      }
      reply.status = 206;
      reply.headers = {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(f.size - 1) + "/" +
                                             std::to_string(f.size)}};
    }
    reply.generated_size = f.size - from + f.extra_bytes;
    reply.generated_from = from + (f.wrong_bytes ? 1 : 0);
    reply.chunked = f.extra_bytes > 0;
    reply.cut_after_bytes = f.cut_after_bytes;
    reply.stall_in_body = f.stall;
    reply.stall_after_bytes = f.stall_after_bytes;
    return reply;
  }

  base::testing::HttpServer server_;
  std::mutex mutex_;
  std::map<std::string, HostedFile> files_;
};

}  // namespace local_stt::managed::testing
