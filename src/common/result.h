#pragma once
// Errors as values across module edges: a Result holds either the value or the error, and the
// compiler refuses code that drops one (the build turns -Wunused-result into an error).
//
// Our own type rather than std::expected: the fuzz build's clang 14 cannot use libstdc++ 12's
// <expected>, and nothing of ours may be declared inside namespace std.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace fennimar {

// An error on its way into a Result: `return fail(e);`.
template <class E>
class [[nodiscard]] Unexpected {
  public:
    template <class G = E>
        requires(!std::is_same_v<std::remove_cvref_t<G>, Unexpected> &&
                 std::is_constructible_v<E, G>)
    constexpr explicit Unexpected(G&& e) : error_(std::forward<G>(e)) {}

    constexpr const E& error() const& noexcept { return error_; }
    constexpr E& error() & noexcept { return error_; }
    constexpr E&& error() && noexcept { return std::move(error_); }

  private:
    E error_;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

template <class E>
constexpr Unexpected<std::decay_t<E>> fail(E&& e) {
    return Unexpected<std::decay_t<E>>(std::forward<E>(e));
}

// Thrown by value() on a Result that holds an error: a caller that did not look first.
class BadResultAccess : public std::exception {
  public:
    const char* what() const noexcept override { return "value() of a Result that holds an error"; }
};

template <class T, class E>
class Result;

namespace detail {
template <class T>
inline constexpr bool is_result = false;
template <class T, class E>
inline constexpr bool is_result<Result<T, E>> = true;
template <class T>
inline constexpr bool is_unexpected = false;
template <class E>
inline constexpr bool is_unexpected<Unexpected<E>> = true;
}  // namespace detail

template <class T, class E = std::string>
class [[nodiscard]] Result {
    static_assert(!std::is_reference_v<T> && !std::is_void_v<E> && !std::is_reference_v<E>);

  public:
    using value_type = T;
    using error_type = E;

    constexpr Result()
        requires std::is_default_constructible_v<T>
        : v_(std::in_place_index<0>) {}

    template <class U = T>
        requires(!detail::is_result<std::remove_cvref_t<U>> &&
                 !detail::is_unexpected<std::remove_cvref_t<U>> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t> &&
                 std::is_constructible_v<T, U>)
    constexpr explicit(!std::is_convertible_v<U, T>) Result(U&& v)
        : v_(std::in_place_index<0>, std::forward<U>(v)) {}

    template <class... Args>
    constexpr explicit Result(std::in_place_t, Args&&... args)
        : v_(std::in_place_index<0>, std::forward<Args>(args)...) {}

    template <class G>
        requires std::is_constructible_v<E, const G&>
    constexpr explicit(!std::is_convertible_v<const G&, E>) Result(const Unexpected<G>& u)
        : v_(std::in_place_index<1>, u.error()) {}
    template <class G>
        requires std::is_constructible_v<E, G>
    constexpr explicit(!std::is_convertible_v<G, E>) Result(Unexpected<G>&& u)
        : v_(std::in_place_index<1>, std::move(u).error()) {}

    constexpr bool has_value() const noexcept { return v_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    // Unchecked by contract; std::get still throws rather than read the wrong member.
    constexpr T& operator*() & { return std::get<0>(v_); }
    constexpr const T& operator*() const& { return std::get<0>(v_); }
    constexpr T&& operator*() && { return std::get<0>(std::move(v_)); }
    constexpr T* operator->() { return &std::get<0>(v_); }
    constexpr const T* operator->() const { return &std::get<0>(v_); }

    constexpr T& value() & {
        check();
        return **this;
    }
    constexpr const T& value() const& {
        check();
        return **this;
    }
    constexpr T&& value() && {
        check();
        return std::move(**this);
    }

    constexpr E& error() & { return std::get<1>(v_); }
    constexpr const E& error() const& { return std::get<1>(v_); }
    constexpr E&& error() && { return std::get<1>(std::move(v_)); }

    template <class U>
    constexpr T value_or(U&& other) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(other));
    }
    template <class U>
    constexpr T value_or(U&& other) && {
        return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(other));
    }

    template <class T2, class E2>
        requires(!std::is_void_v<T2>)
    friend constexpr bool operator==(const Result& a, const Result<T2, E2>& b) {
        if (a.has_value() != b.has_value()) return false;
        return a.has_value() ? *a == *b : a.error() == b.error();
    }
    template <class U>
        requires(!detail::is_result<U> && !detail::is_unexpected<U>)
    friend constexpr bool operator==(const Result& a, const U& v) {
        return a.has_value() && *a == v;
    }
    template <class G>
    friend constexpr bool operator==(const Result& a, const Unexpected<G>& u) {
        return !a.has_value() && a.error() == u.error();
    }

  private:
    constexpr void check() const {
        if (!has_value()) throw BadResultAccess();
    }

    // By index: T and E may be the same type.
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
    static_assert(!std::is_void_v<E> && !std::is_reference_v<E>);

  public:
    using value_type = void;
    using error_type = E;

    constexpr Result() noexcept = default;
    constexpr explicit Result(std::in_place_t) noexcept {}

    template <class G>
        requires std::is_constructible_v<E, const G&>
    constexpr explicit(!std::is_convertible_v<const G&, E>) Result(const Unexpected<G>& u)
        : error_(std::in_place, u.error()) {}
    template <class G>
        requires std::is_constructible_v<E, G>
    constexpr explicit(!std::is_convertible_v<G, E>) Result(Unexpected<G>&& u)
        : error_(std::in_place, std::move(u).error()) {}

    constexpr bool has_value() const noexcept { return !error_.has_value(); }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr void operator*() const noexcept {}
    constexpr void value() const {
        if (!has_value()) throw BadResultAccess();
    }

    constexpr E& error() & { return error_.value(); }
    constexpr const E& error() const& { return error_.value(); }
    constexpr E&& error() && { return std::move(error_).value(); }

    template <class E2>
    friend constexpr bool operator==(const Result& a, const Result<void, E2>& b) {
        if (a.has_value() != b.has_value()) return false;
        return a.has_value() || a.error() == b.error();
    }
    template <class G>
    friend constexpr bool operator==(const Result& a, const Unexpected<G>& u) {
        return !a.has_value() && a.error() == u.error();
    }

  private:
    std::optional<E> error_;
};

// Drops a result on purpose: only where nobody could act on the failure. Say why at the call.
template <class T, class E>
constexpr void ignore(const Result<T, E>&) noexcept {}

namespace detail {

// The failure line of FM_MUST; the error's own text when it has one.
template <class E>
[[noreturn]] void must_failed(const char* expr, const char* file, int line, const E& e) noexcept {
    std::string_view text;
    if constexpr (std::is_convertible_v<const E&, std::string_view>)
        text = e;
    else if constexpr (requires { std::string_view(e.text); })
        text = e.text;
    std::fprintf(stderr, "%s:%d: MUST(%s) failed: %.*s\n", file, line, expr,
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace detail

}  // namespace fennimar

// Unwraps a Result or returns its error from the enclosing function (which must return a
// Result whose error type the error converts to).
#define FM_TRY(expr)                                                                  \
    __extension__({                                                                   \
        auto fm_try_result_ = (expr);                                                 \
        if (!fm_try_result_)                                                          \
            return ::fennimar::Unexpected(std::move(fm_try_result_).error());         \
        *std::move(fm_try_result_);                                                   \
    })

// For Result<void>.
#define FM_TRY_VOID(expr)                                                             \
    do {                                                                              \
        auto fm_try_result_ = (expr);                                                 \
        if (!fm_try_result_)                                                          \
            return ::fennimar::Unexpected(std::move(fm_try_result_).error());         \
    } while (0)

// Unwraps a Result that cannot fail; a failure is a bug, and ends the process with one line on
// stderr naming the expression and the error.
#define FM_MUST(expr)                                                                 \
    __extension__({                                                                   \
        auto fm_must_result_ = (expr);                                                \
        if (!fm_must_result_)                                                         \
            ::fennimar::detail::must_failed(#expr, __FILE__, __LINE__,                \
                                            fm_must_result_.error());                 \
        *std::move(fm_must_result_);                                                  \
    })
