#pragma once
// Errors as values across module edges.

#include <version>
#if defined(__cpp_lib_expected)
#include <expected>
#else
#include "common/expected_compat.h"
#endif
#include <string>
#include <utility>

namespace fennimar {

template <class T, class E = std::string>
using Result = std::expected<T, E>;

template <class E>
std::unexpected<std::decay_t<E>> fail(E&& e) {
    return std::unexpected<std::decay_t<E>>(std::forward<E>(e));
}

}  // namespace fennimar

// Unwraps a Result or returns its error from the enclosing function (which must return a
// Result whose error type the error converts to).
#define FM_TRY(expr)                                                           \
    __extension__({                                                            \
        auto fm_try_result_ = (expr);                                          \
        if (!fm_try_result_) return std::unexpected(std::move(fm_try_result_).error()); \
        std::move(fm_try_result_).value();                                     \
    })

// For Result<void>.
#define FM_TRY_VOID(expr)                                                      \
    do {                                                                       \
        auto fm_try_result_ = (expr);                                          \
        if (!fm_try_result_) return std::unexpected(std::move(fm_try_result_).error()); \
    } while (0)
