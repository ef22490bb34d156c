#include "base/http/body.h"

#include <algorithm>
#include <cstring>

#include "base/fs/file.h"
#include "fmt/format.h"

namespace base::http {

namespace {

class MemoryBody final : public BodySource {
 public:
  explicit MemoryBody(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::expected<std::size_t, std::string> read(std::span<char> out) override {
    std::size_t n = std::min(out.size(), bytes_.size() - offset_);
    std::memcpy(out.data(), bytes_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  bool rewind() override {
    offset_ = 0;
    return true;
  }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

class FileBody final : public BodySource {
 public:
  FileBody(base::fs::File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  std::uint64_t size() const override { return size_; }
  std::expected<std::size_t, std::string> read(std::span<char> out) override {
    std::uint64_t remaining = size_ - offset_;
    if (remaining == 0) {
      // The declared size went out as Content-Length; a file that grew meanwhile would be sent cut
      // short without anyone noticing, so look for one more byte.
      char probe;
      auto extra = file_.read(std::span<char>(&probe, 1));
      if (!extra.has_value()) return std::unexpected(extra.error().describe());
      if (*extra != 0) return std::unexpected(fmt::format("{} grew while it was sent", file_.path().string()));
      return 0;
    }
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining));
    auto got = file_.read(out.first(want));
    if (!got.has_value()) return std::unexpected(got.error().describe());
    if (*got == 0)
      return std::unexpected(fmt::format("{} ended after {} of {} bytes", file_.path().string(), offset_, size_));
    offset_ += *got;
    return *got;
  }
  // Reopening reads the same path from its start; a file replaced meanwhile is caught by the size
  // checks of read().
  bool rewind() override {
    auto again = base::fs::File::open_for_read(file_.path());
    if (!again.has_value()) return false;
    file_ = std::move(*again);
    offset_ = 0;
    return true;
  }

 private:
  base::fs::File file_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;
};

class GeneratedBody final : public BodySource {
 public:
  GeneratedBody(std::uint64_t size, Generator next, std::function<bool()> restart)
      : size_(size), next_(std::move(next)), restart_(std::move(restart)) {}
  std::uint64_t size() const override { return size_; }
  std::expected<std::size_t, std::string> read(std::span<char> out) override { return next_(out); }
  bool rewind() override { return restart_ && restart_(); }

 private:
  std::uint64_t size_;
  Generator next_;
  std::function<bool()> restart_;
};

}  // namespace

std::shared_ptr<BodySource> memory_body(std::string bytes) { return std::make_shared<MemoryBody>(std::move(bytes)); }

base::fs::Result<std::shared_ptr<BodySource>> file_body(const std::filesystem::path& path) {
  auto file = base::fs::File::open_for_read(path);
  if (!file.has_value()) return std::unexpected(file.error());
  auto size = file->size();
  if (!size.has_value()) return std::unexpected(size.error());
  return std::make_shared<FileBody>(std::move(*file), *size);
}

std::shared_ptr<BodySource> generated_body(std::uint64_t size, Generator next, std::function<bool()> restart) {
  return std::make_shared<GeneratedBody>(size, std::move(next), std::move(restart));
}

}  // namespace base::http
