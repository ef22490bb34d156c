/*
 * Creates a uniquely named folder through mkdtemp and deletes the whole tree in the destructor.
 */
#include "base/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace base::testing {

TempDir::TempDir(std::string_view label) : TempDir(std::filesystem::temp_directory_path(), label) {}

TempDir::TempDir(const std::filesystem::path& parent, std::string_view label) {
  std::string name(label);
  // Inside a running test its suite and name replace `label`.
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterized tests have slashes in their names, which would otherwise be read as subfolders.
  for (auto& c : name)
    if (c == '/') c = '_';
  auto pattern = (parent / (name + "-XXXXXX")).string();
  // mkdtemp makes the folder 0700 under a unique name, so parallel test processes never meet.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  // mkdtemp has replaced the X's in place, so `pattern` now holds the real path.
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Removing entries needs owner access to the folder, which a test may have taken away.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace base::testing
