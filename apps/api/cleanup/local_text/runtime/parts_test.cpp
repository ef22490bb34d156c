// The worker run's own pieces: the offload line, the kernel's socket table, the schema, the key
// file and the port-ownership check against a real listener.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "apps/api/cleanup/local_text/runtime/key_file.h"
#include "apps/api/cleanup/local_text/runtime/log_reader.h"
#include "apps/api/cleanup/local_text/runtime/loopback_port.h"
#include "apps/api/cleanup/local_text/runtime/port_owner.h"
#include "apps/api/cleanup/local_text/runtime/schema.h"
#include "apps/api/cleanup/local_text/testing/local_text_fixture.h"

namespace cleanup::local_text::runtime {
namespace {

// Each row pairs a log line with the count read from it. A sign is accepted, the words after the
// number must name the GPU, and a count too big for 32 bits gives no value: 99999999999 is above
// 2147483647.
TEST(LocalTextLog, OffloadCountFromTheWorkersLine) {
  struct Case {
    const char* line;
    std::optional<std::int32_t> layers;
  };
  const Case cases[] = {
      {"load_tensors: offloaded 29/29 layers to GPU", 29},
      {"load_tensors: offloaded 0/29 layers to GPU", 0},
      {"offloaded +7/9 layers to GPU", 7},
      {"offloaded -1/9 layers to GPU", -1},
      {"offloaded 12 layers to GPU", std::nullopt},  // no "/": the rest of the line is no number
      {"load_tensors: offloaded 29/29 layers to CPU", std::nullopt},
      {"layers to GPU: offloaded x/29", std::nullopt},
      {"offloaded 99999999999/1 layers to GPU", std::nullopt},
      {"a offloaded 3/4 b offloaded 5/6 layers to GPU", 3},  // the first "offloaded " counts
  };
  for (const auto& c : cases) EXPECT_EQ(offloaded_layers_in(c.line), c.layers) << c.line;
}

// Feeds read_log through a real pipe, as a worker's output would arrive, with a first line far
// longer than a log line normally is.
TEST(LocalTextLog, ReaderKeepsTheLastCountAcrossPiecesAndLongLines) {
  auto pipe = base::fs::open_pipe("log");
  ASSERT_TRUE(pipe.has_value());
  std::atomic<std::int32_t> offloaded{-1};
  // The reader has to run before the write below: a pipe holds a limited amount, and a write with
  // nobody draining it can block. The pipe and the counter are declared first, so they outlive the
  // thread that refers to them.
  std::jthread reader([&](std::stop_token stop) { read_log(pipe->read, offloaded, stop); });
  std::string text = std::string(40'000, 'x') + "\nload_tensors: offloaded 3/9 layers to GPU\n";
  text += "offloaded 8/9 layers to GPU";  // the last line needs no line end
  ASSERT_TRUE(pipe->write.write_all(text).has_value());
  // Closing the write end gives the reader its end of file. Without it the join below could wait
  // forever, as no stop is requested.
  ASSERT_TRUE(pipe->write.close().has_value());
  reader.join();
  // 8 comes from the unterminated last line and replaces the 3 read before it; -1 would mean that
  // no line was recognised.
  EXPECT_EQ(offloaded.load(), 8);
}

TEST(LocalTextSocketTable, ListenersOnThePortOnly) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 0\n"
      "   1: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 222 1 0\n"
      "   2: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 333 1 0\n"
      "   3: 0100007F:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 444 1 0\n";
  // Inode 222 drops out by its state and 444 by its port, 1F91. 333 listens on the wildcard
  // address and stays, because only the port is compared.
  EXPECT_THAT(listening_inodes(table, 0x1F90), ::testing::ElementsAre(111u, 333u));
  EXPECT_THAT(listening_inodes(table, 0x1F92), ::testing::IsEmpty());
}

TEST(LocalTextPortOwner, TellsOurListenerFromAForeignOne) {
  auto port = pick_loopback_port();
  ASSERT_TRUE(port.has_value());
  // Picking a port leaves nobody listening on it, so the answer is none until the listen call
  // below.
  EXPECT_EQ(port_owner(*port, ::getpgrp()), PortOwner::none);

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  auto listener = base::fs::File::adopt(fd, "test listener");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Address and port go in network byte order. Without htons a little-endian machine would bind
  // 0x901F when 0x1F90 was meant, and the lookup by port would find nothing.
  address.sin_port = htons(*port);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A socket that is bound but not yet listening is not in state 0A, so port_owner would still
  // answer none after the bind alone.
  ASSERT_EQ(::listen(fd, 1), 0);
  // This process is a member of its own group and holds the descriptor, so the scan of its fd
  // folder accounts for the only listener.
  EXPECT_EQ(port_owner(*port, ::getpgrp()), PortOwner::group);
  // No process of that group holds it: the group id of init's own group is never this test's.
  EXPECT_EQ(port_owner(*port, 1), PortOwner::foreign);
}

TEST(LocalTextSchema, SpanCountFixesTheArrayOtherwiseOneText) {
  auto spans = output_schema(R"({"editable_spans":["a","b","c"],"other":1})");
  EXPECT_EQ(spans["properties"]["spans"]["minItems"], 3);
  EXPECT_EQ(spans["properties"]["spans"]["maxItems"], 3);
  EXPECT_EQ(spans["properties"]["spans"]["items"]["type"], "string");
  EXPECT_EQ(spans["required"], base::json::Value::array({"spans"}));
  EXPECT_EQ(spans["additionalProperties"], false);
  // An empty array is still an array: the answer must then hold exactly zero spans and does not
  // turn into the text form. The shorter key "spans" is accepted too.
  EXPECT_EQ(output_schema(R"({"spans":[]})")["properties"]["spans"]["maxItems"], 0);

  // Prose does not parse, a string under the key is not an array, and a top-level array is not an
  // object; each of these ends at the text form.
  for (const char* user : {"just prose", R"({"editable_spans":"abc"})", R"([1,2])", ""}) {
    auto text = output_schema(user);
    EXPECT_EQ(text["properties"], (base::json::Value{{"text", {{"type", "string"}, {"minLength", 1}}}})) << user;
    EXPECT_EQ(text["required"], base::json::Value::array({"text"})) << user;
  }
}

TEST(LocalTextKeyFile, PrivateExactTokenAndGoneWithTheGuard) {
  base::testing::TempDir dir;
  // Declared outside the block so that the path can still be checked after the key object is
  // destroyed.
  std::filesystem::path path;
  {
    auto key = KeyFile::create(dir.path(), "0123-token");
    ASSERT_TRUE(key.has_value()) << key.error().message;
    path = key->path();
    EXPECT_THAT(key->name(), ::testing::MatchesRegex("\\.quillo-text-key-[0-9a-f-]{36}"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries; what remains must be read and
    // write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The content is the token and nothing more, not even a line end.
    EXPECT_EQ(testing::LocalTextFixture::read(path), "0123-token");
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  // A missing folder is an error and is not created; the message does not reveal the path.
  auto missing = KeyFile::create(dir / "absent", "t");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "Local worker credential storage is unavailable.");
}

}  // namespace
}  // namespace cleanup::local_text::runtime
