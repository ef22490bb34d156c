/*
 * Maps a request path to a file below a root folder and answers with its whole content. The path
 * is checked segment by segment before the disk is touched, and a refused path, a missing file and
 * a failed read all give the same empty 404.
 */
#include "apps/api/http/static_files.h"

#include "base/fs/read.h"
#include "base/fs/status.h"

namespace http {
namespace {

std::string content_type(const std::filesystem::path& file) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},         {".js", "text/javascript"}, {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"},  {".png", "image/png"},
      {".wasm", "application/wasm"},
  };
  auto ext = file.extension().string();
  // The comparison is case-sensitive, so ".PNG" gets the general type at the end.
  for (auto [e, t] : kTypes)
    if (ext == e) return std::string(t);
  return "application/octet-stream";
}

// The file below `root` that `path` names, or nothing when a segment is empty, "." or "..".
std::optional<std::filesystem::path> resolve(const std::filesystem::path& root, std::string_view path) {
  // "/css/app.css" becomes root/css/app.css. "/" skips the loop and gives the root itself, which
  // the caller's regular-file check turns into a 404.
  std::filesystem::path out = root;
  if (path.starts_with('/')) path.remove_prefix(1);
  while (!path.empty()) {
    auto slash = path.find('/');
    auto seg = path.substr(0, slash);
    // A backslash separates folders on Windows, where one segment could otherwise hold several.
    if (seg.empty() || seg == "." || seg == ".." || seg.find('\\') != std::string_view::npos) return std::nullopt;
    out /= std::string(seg);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace

Handler static_files(std::filesystem::path root) {
  return [root = std::move(root)](Request& request) -> Response {
    if (request.method != "GET" && request.method != "HEAD") return method_not_allowed("GET,HEAD");
    auto file = resolve(root, request.path);
    if (!file) return Response{404, {}, {}};
    auto st = base::fs::file_status(*file);
    if (!st || st->type != base::fs::FileType::regular) return Response{404, {}, {}};
    auto bytes = base::fs::read_file(*file);
    if (!bytes) return Response{404, {}, {}};
    // HEAD still reads the file, so its status matches that of GET. The body is emptied here
    // because the router strips it only for routes, not for the fallback.
    Response r{200, {}, request.method == "HEAD" ? std::string() : std::move(*bytes)};
    r.headers.set("content-type", content_type(*file));
    return r;
  };
}

}  // namespace http
