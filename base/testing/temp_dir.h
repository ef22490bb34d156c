// A fresh private temporary folder for one test (or benchmark), removed with everything in it when
// the object goes. Named after the running test so a kept folder can be traced; never a fixed path.
#pragma once

#include <filesystem>
#include <string_view>

namespace base::testing {

class TempDir {
 public:
  // `label` names the folder when no GoogleTest test is running (benchmarks, helper processes).
  explicit TempDir(std::string_view label = "pz");
  // The same, made in the existing folder `parent` instead of the system's temporary folder (a test
  // that needs a second file system, for example).
  TempDir(const std::filesystem::path& parent, std::string_view label);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

}  // namespace base::testing
