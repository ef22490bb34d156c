/*
 * Produces real keys and signatures by running the minisign program in a folder and reading back
 * the files it writes. The constructor creates the key pair that later signing and the trust key
 * depend on, and an envelope wraps a payload together with its signature file. Failures are
 * recorded as non-fatal test failures, after which the helpers carry on with empty text. The
 * sample manifest is built separately and needs no key.
 */
#include "apps/desktop/updates/security/minisign_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"

extern char** environ;

namespace update_security::testing {

int run_program(const std::vector<std::string>& argv) {
  // The pointers borrow the strings in argv, which outlive the call. The list must end with a null
  // pointer, and the cast only satisfies the C signature.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input comes from the null device, so a program that asks a question meets end of file instead
  // of waiting for the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so that case tries again.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child killed by a signal has no exit status and is reported as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MinisignKey::MinisignKey(const std::filesystem::path& dir) : dir_(dir) {
  EXPECT_TRUE(base::fs::make_private_dir(dir_).has_value());
  EXPECT_EQ(run_program({"minisign", "-G", "-W", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()}), 0)
      << "minisign (Debian package minisign) must be installed";
}

std::string MinisignKey::trust_key() const {
  auto text = base::fs::read_file(dir_ / "key.pub");
  EXPECT_TRUE(text.has_value());
  // The whole file is encoded, comment line included, so the key line inside ends up in Base64
  // twice.
  return base::base64_encode(text.value_or(""));
}

std::string MinisignKey::sign(std::string_view message, std::string_view trusted_comment, bool legacy) const {
  // Numbers the files message0, message1 and so on, so that signatures from one key do not
  // overwrite each other. The counter is not synchronised, so one key object must not sign from
  // two threads at once.
  const auto n = std::to_string(signatures_++);
  const auto file = dir_ / ("message" + n);
  const auto signature = dir_ / ("message" + n + ".minisig");
  EXPECT_TRUE(base::fs::write_file_atomically(file, message).has_value());
  std::vector<std::string> argv{"minisign", "-S", "-s", (dir_ / "key.sec").string(), "-m", file.string(),
                                "-x", signature.string(), "-t", std::string(trusted_comment)};
  if (legacy) argv.push_back("-l");
  EXPECT_EQ(run_program(argv), 0);
  auto text = base::fs::read_file(signature);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

Envelope MinisignKey::envelope(std::string_view payload, bool legacy) const {
  // The signature covers the raw payload, not its Base64 form.
  return Envelope{base::base64_encode(payload), base::base64_encode(sign(payload, "timestamp:1\tfile:manifest", legacy))};
}

Manifest good_manifest(std::uint64_t issued_at) {
  // The digest has the right shape but belongs to no particular artifact, so a test that checks
  // bytes must set its own.
  return Manifest{.schema = 1,
                  .app = "com.pellwick.dictate",
                  .platform = "darwin-aarch64",
                  .version = "1.5.0",
                  .sha256 = std::string(64, 'a'),
                  .size = 1024,
                  .issued_at = issued_at,
                  .expires_at = issued_at + 86'400};
}

}  // namespace update_security::testing
