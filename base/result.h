// Results and early return. Every fallible call returns std::expected<T, E>; TRY unwraps the value
// or returns the error from the enclosing function, so call sites stay flat.
#pragma once

#include <expected>
#include <utility>

// GCC statement expression: evaluates to the value of an expected, or returns its error.
#define TRY(expr)                                                      \
  ({                                                                   \
    auto&& pz_try_result_ = (expr);                                    \
    if (!pz_try_result_.has_value())                                   \
      return std::unexpected(std::move(pz_try_result_).error());       \
    std::move(pz_try_result_).value();                                 \
  })
