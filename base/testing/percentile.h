// The percentile the benchmark programs print: the value at rank p × (n − 1), rounded to the
// nearest, of `values` sorted (p in [0, 1]; `values` not empty).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace base::testing {

inline double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace base::testing
