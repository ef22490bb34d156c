#!/usr/bin/env bash
# The configuration check passes on a clean tree and fails on an environment change or a new
# function-local static that holds state; what tests do and what is constant is left alone.
# Plants go into a temporary tree, never into the repository.
set -u
check="$(dirname "$0")/check-config"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
source "$(dirname "$0")/plant_test_lib.sh"
mkdir -p "$tree/apps/api/a" "$tree/base/log" "$tree/base/runtime" "$tree/apps/api/latency" "$tree/platform"
# The baseline's places, so the clean tree has each of them.
printf 'std::mutex& a() {\n  static std::mutex m;\n  return m;\n}\nSink& b() {\n  static Sink sink;\n  return sink;\n}\n' \
  > "$tree/base/log/log.cpp"
printf 'class Joiner {\n public:\n  static Joiner& instance() {\n    static Joiner joiner;\n    return joiner;\n  }\n};\n' \
  > "$tree/base/runtime/loop_thread.cpp"
printf 'std::mutex& disk_lock() {\n  static std::mutex m;\n  return m;\n}\n' > "$tree/apps/api/latency/measurements.cpp"
printf 'inline std::mutex& host() {\n  static std::mutex lock;\n  return lock;\n}\n' > "$tree/platform/portaudio_host.h"
cat > "$tree/apps/api/a/a.cpp" <<'CPP'
// setenv("X", "1", 1) in a comment is no call.
namespace a {
struct Table {
  static int count;                     // a class member, not a function's
  static Table make(int n) { return {}; }
  static constexpr int kSize = 4;
};
const char* text = "unsetenv(";
int f() {
  static const int kLimit = 3;
  static constexpr std::string_view kName = "x";
  auto g = [] { return static_cast<int>(2.0); };
  return kLimit + g();
}
}  // namespace a
CPP
printf 'void t() {\n  ::setenv("HOME", "/x", 1);\n  static int calls = 0;\n}\n' > "$tree/apps/api/a/a_test.cpp"
expect 0 "clean tree" "no environment change"

printf 'void start() { ::setenv("QUILLO_DATA_DIR", "/d", 1); }\n' > "$tree/apps/api/a/b.cpp"
expect 1 "setenv outside tests" "apps/api/a/b.cpp:1: changes the environment"
printf 'void start() { putenv(entry); }\n' > "$tree/apps/api/a/b.cpp"
expect 1 "putenv outside tests" "apps/api/a/b.cpp:1: changes the environment"
rm "$tree/apps/api/a/b.cpp"

printf 'int next() {\n  if (true) {\n    static int counter = 0;\n    return ++counter;\n  }\n}\n' > "$tree/apps/api/a/c.cpp"
expect 1 "a new function-local static" 'apps/api/a/c.cpp:3: function-local static "counter"'
printf 'auto f = [] {\n  static std::mutex m;\n  return 1;\n};\n' > "$tree/apps/api/a/c.cpp"
expect 1 "a static in a lambda" 'apps/api/a/c.cpp:2: function-local static "m"'
rm "$tree/apps/api/a/c.cpp"

rm "$tree/platform/portaudio_host.h"
expect 1 "a baseline entry whose static went" "remove it: platform/portaudio_host.h: lock"
finish
