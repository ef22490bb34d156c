// The embedded web assets: each page file of the web build, keyed by its path under the local app
// origin ("/index.html", "/assets/index-1a2b3c4d.js"), stored Brotli-compressed, and the
// content-security-policy hash sources of every script. Tables are generated at build time
// (see generator.h) and are constants; lookups decompress on every call and cache nothing, so the
// process keeps only the compressed form. Any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace assets {

struct Entry {
  std::string_view key;         // "/" followed by the path inside the build output
  std::string_view compressed;  // Brotli stream
  std::size_t size = 0;         // bytes once decompressed
};

struct LookupError {
  // absent: no such key; corrupt: the stored bytes do not decompress to the recorded size, which
  // only a broken build can cause and which must not be answered by a fallback page.
  enum class Kind { absent, corrupt };
  Kind kind = Kind::absent;
  std::string message;
};

class Table {
 public:
  // `entries` sorted by key in byte order, keys unique; `script_sources` as "'sha256-<base64>'".
  constexpr Table(std::span<const Entry> entries, std::span<const std::string_view> script_sources)
      : entries_(entries), script_sources_(script_sources) {}

  // The decompressed bytes of `key` (exact match, case-sensitive).
  std::expected<std::string, LookupError> get(std::string_view key) const;
  bool contains(std::string_view key) const;

  // One hash source per script asset (every key ending ".js"), in key order. These are the hash
  // sources every document adds to its policy's script-src.
  std::span<const std::string_view> script_sources() const { return script_sources_; }
  std::span<const Entry> entries() const { return entries_; }

 private:
  const Entry* find(std::string_view key) const;

  std::span<const Entry> entries_;
  std::span<const std::string_view> script_sources_;
};

}  // namespace assets
