// Results and early return. Every fallible call returns std::expected<T, E> and is [[nodiscard]]
// (GCC 12's std::expected is not by itself); TRY unwraps the value or returns the error from the
// enclosing function, so call sites stay flat.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

// GCC statement expression: evaluates to the value of an expected, or returns its error. It moves
// out of its argument, so a named result must be handed over visibly: TRY(std::move(x)) or a call.
#define TRY(expr)                                                                                \
  ({                                                                                             \
    static_assert(!std::is_lvalue_reference_v<decltype((expr))>,                                 \
                  "TRY moves out of its argument: write TRY(std::move(x)) or TRY(f(...))");      \
    auto&& pz_try_result_ = (expr);                                                              \
    if (!pz_try_result_.has_value()) return std::unexpected(std::move(pz_try_result_).error()); \
    std::move(pz_try_result_).value();                                                           \
  })
