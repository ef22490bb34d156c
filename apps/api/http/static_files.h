// The fallback for paths no route matches: files below a folder. GET and HEAD get the file when
// one exists there and 404 with an empty body otherwise; other methods get 405 with `allow`
// "GET,HEAD". Paths that climb out of the folder ("..") are never served. Blocks on disk I/O.
#pragma once

#include <filesystem>

#include "apps/api/http/router.h"

namespace http {

Handler static_files(std::filesystem::path root);

}  // namespace http
