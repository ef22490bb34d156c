// Build-time generation of an asset table (table.h) from a web build output folder: every regular
// file under the folder becomes an entry keyed "/<relative path>", compressed with Brotli at its
// best quality, and every ".js" file gets the SHA-256 hash source the content-security policy
// lists. The result is C++ source that defines `const assets::Table& assets::<name>()`.
// Blocks on disk I/O; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace assets {

struct SourceFile {
  std::string key;    // "/" + path relative to the folder, "/" between components
  std::string bytes;  // the file's exact content
};

// Every regular file below `folder`, sorted by key. A symbolic link, a device or a socket is
// refused rather than followed, so the table holds exactly what the web build wrote.
std::expected<std::vector<SourceFile>, std::string> collect(const std::filesystem::path& folder);

// "'sha256-<base64 of the digest>'": the hash-source form of a script's exact bytes.
std::string hash_source(std::string_view script);

struct Generated {
  std::string header;  // declares assets::<name>()
  std::string source;  // defines it, with the compressed bytes as string literals
};

// `name` must be a C++ identifier; `header_include` is how the source includes the header.
std::expected<Generated, std::string> generate(const std::vector<SourceFile>& files, std::string_view name,
                                               std::string_view header_include);

}  // namespace assets
