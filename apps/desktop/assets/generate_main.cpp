// web-asset-table --dist FOLDER --name NAME --out FOLDER
// Writes NAME.h and NAME.cpp into the out folder: the asset table of the web build in FOLDER.
// Files whose content is unchanged are left alone, so an unchanged web build recompiles nothing.
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "apps/desktop/assets/generator.h"
#include "base/fs/atomic_file.h"
#include "base/fs/read.h"

namespace {

bool write_if_changed(const std::filesystem::path& path, std::string_view text) {
  auto old = base::fs::read_file(path);
  if (old && *old == text) return true;
  auto written = base::fs::write_file_atomically(path, text, 0644);
  if (!written) fmt::print(stderr, "web-asset-table: {}\n", written.error().describe());
  return written.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  std::string dist, name, out;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--dist") dist = argv[i + 1];
    else if (flag == "--name") name = argv[i + 1];
    else if (flag == "--out") out = argv[i + 1];
  }
  if (dist.empty() || name.empty() || out.empty() || argc != 7) {
    fmt::print(stderr, "usage: web-asset-table --dist FOLDER --name NAME --out FOLDER\n");
    return 64;
  }
  auto files = assets::collect(dist);
  if (!files) {
    fmt::print(stderr, "web-asset-table: {}\n", files.error());
    return 1;
  }
  auto generated = assets::generate(*files, name, fmt::format("apps/desktop/assets/{}.h", name));
  if (!generated) {
    fmt::print(stderr, "web-asset-table: {}\n", generated.error());
    return 1;
  }
  std::filesystem::path folder(out);
  bool ok = write_if_changed(folder / (name + ".h"), generated->header) &&
            write_if_changed(folder / (name + ".cpp"), generated->source);
  return ok ? 0 : 1;
}
