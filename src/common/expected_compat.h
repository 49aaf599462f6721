/*
 * Keeps a result or an error in one variant whose index is the whole state: slot 0 is the value
 * (monostate for void), slot 1 an unexpected<E>. Errors enter by converting from an unexpected or
 * through the unexpect tag, and leave through error(). The chaining calls branch on has_value(),
 * run the callable for one side and rebuild the other side in the result type. All of it is
 * declared in namespace std, so callers write the same code as with the library's type, and a
 * library that already defines these names would clash with it.
 */
#pragma once
// std::expected for the one compiler here whose library hides it: clang 14 over libstdc++ 12
// (libstdc++ gates <expected> on concepts support that clang 14 lacks). Only the fuzz build
// compiles with clang; g++ 12 always takes the real one. Covers what this code base uses.

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

// Marks an error so that it cannot be taken for a value, even when T and E are the same type:
// expected<int, int> made from 5 holds a value, made from unexpected(5) an error.
template <class E>
class unexpected {
public:
    // Without the first condition this template would win over the copy constructor for a
    // non-const unexpected, and try to build E from the wrapper itself.
    template <class Err = E>
        requires(!is_same_v<remove_cvref_t<Err>, unexpected> && is_constructible_v<E, Err>)
    constexpr explicit unexpected(Err&& e) : error_(std::forward<Err>(e)) {}

    constexpr const E& error() const& noexcept { return error_; }
    constexpr E& error() & noexcept { return error_; }
    // Only an rvalue wrapper gives its error up for moving; the moving constructor of expected and
    // its error() && both rest on this overload.
    constexpr E&& error() && noexcept { return std::move(error_); }

    template <class E2>
    friend constexpr bool operator==(const unexpected& a, const unexpected<E2>& b) {
        return a.error() == b.error();
    }

private:
    E error_;
};

// The constructor takes an unrelated Err, so E could not be deduced from it. Taking E by value
// here also lets arrays decay: unexpected("x") is an unexpected<const char*>.
template <class E>
unexpected(E) -> unexpected<E>;

struct unexpect_t {
    // Explicit, so that a bare {} argument cannot turn into this tag and select the error
    // constructor.
    explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

// Carries its own copy of the error. Its only base is std::exception, so a handler must name the
// exact E or catch std::exception.
template <class E>
class bad_expected_access : public exception {
public:
    explicit bad_expected_access(E e) : error_(std::move(e)) {}
    const char* what() const noexcept override { return "bad access to std::expected without value"; }
    const E& error() const& noexcept { return error_; }

private:
    E error_;
};

// Declared early because the traits below specialise on it, while the class body in turn uses
// those traits in its constraints.
template <class T, class E>
class expected;

namespace expected_detail {
// Matches plain types only: a const or reference type gives false, so a caller strips those first
// or passes a type deduced without them.
template <class T>
struct is_expected : false_type {};
template <class T, class E>
struct is_expected<expected<T, E>> : true_type {};
template <class T>
struct is_unexpected : false_type {};
template <class E>
struct is_unexpected<unexpected<E>> : true_type {};
}  // namespace expected_detail

// Reading the wrong side through *, -> or error() throws std::bad_variant_access, since std::get
// checks the index; value() throws bad_expected_access instead. Moving from an object leaves its
// index as it was, so has_value() still answers the same afterwards.
template <class T, class E>
class expected {
public:
    using value_type = T;
    using error_type = E;
    using unexpected_type = unexpected<E>;
    template <class U>
    using rebind = expected<U, E>;

    // Success, not an error: T is value-initialised, so a default expected<int, E> holds 0.
    constexpr expected()
        requires is_default_constructible_v<T>
        : v_(in_place_index<0>) {}

    // Implicit, so a function can return a bare value. The exclusions leave copies, the in_place
    // tag and unexpected to their own constructors; without the last one, a T constructible from
    // anything would swallow errors into the value slot.
    template <class U = T>
        requires(!is_same_v<remove_cvref_t<U>, expected> &&
                 !is_same_v<remove_cvref_t<U>, in_place_t> &&
                 !expected_detail::is_unexpected<remove_cvref_t<U>>::value &&
                 is_constructible_v<T, U>)
    constexpr expected(U&& v) : v_(in_place_index<0>, std::forward<U>(v)) {}

    // G need not be E, only convertible to it by a cast: an unexpected<const char*> can fill an
    // expected<T, std::string>.
    template <class G>
    constexpr expected(const unexpected<G>& u) : v_(in_place_index<1>, E(u.error())) {}
    template <class G>
    constexpr expected(unexpected<G>&& u) : v_(in_place_index<1>, E(std::move(u).error())) {}

    template <class... Args>
    constexpr explicit expected(in_place_t, Args&&... args)
        : v_(in_place_index<0>, std::forward<Args>(args)...) {}
    template <class... Args>
    constexpr explicit expected(unexpect_t, Args&&... args)
        : v_(in_place_index<1>, E(std::forward<Args>(args)...)) {}

    constexpr bool has_value() const noexcept { return v_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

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
    // Inside the body *this is an lvalue, so **this yields T& and needs the std::move to become an
    // rvalue again.
    constexpr T&& value() && {
        check();
        return std::move(**this);
    }

    constexpr E& error() & { return std::get<1>(v_).error(); }
    constexpr const E& error() const& { return std::get<1>(v_).error(); }
    constexpr E&& error() && { return std::move(std::get<1>(v_)).error(); }

    template <class U>
    constexpr T value_or(U&& other) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(other));
    }
    template <class U>
    constexpr T value_or(U&& other) && {
        return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(other));
    }

    template <class... Args>
    constexpr T& emplace(Args&&... args) {
        return v_.template emplace<0>(std::forward<Args>(args)...);
    }

    // The callable must itself return an expected, whose error type can be built from E. The
    // overloads differ only in whether it receives the value as an lvalue, a const lvalue or an
    // rvalue.
    template <class F>
    constexpr auto and_then(F&& f) & {
        return and_then_impl(*this, std::forward<F>(f));
    }
    template <class F>
    constexpr auto and_then(F&& f) const& {
        return and_then_impl(*this, std::forward<F>(f));
    }
    template <class F>
    constexpr auto and_then(F&& f) && {
        return and_then_impl(std::move(*this), std::forward<F>(f));
    }

    // Here the callable returns a plain result that gets wrapped: a held 3 with a doubling
    // callable gives an expected holding 6, while an error passes through without a call.
    template <class F>
    constexpr auto transform(F&& f) & {
        return transform_impl(*this, std::forward<F>(f));
    }
    template <class F>
    constexpr auto transform(F&& f) const& {
        return transform_impl(*this, std::forward<F>(f));
    }
    template <class F>
    constexpr auto transform(F&& f) && {
        return transform_impl(std::move(*this), std::forward<F>(f));
    }

    // The callable runs only on an error and returns an expected, which sets the result type; a
    // held value is rebuilt in that type, by copy here and by move in the && overload.
    template <class F>
    constexpr auto or_else(F&& f) const& {
        using R = remove_cvref_t<invoke_result_t<F, const E&>>;
        return has_value() ? R(in_place, **this) : std::invoke(std::forward<F>(f), error());
    }
    template <class F>
    constexpr auto or_else(F&& f) && {
        using R = remove_cvref_t<invoke_result_t<F, E&&>>;
        return has_value() ? R(in_place, std::move(**this))
                           : std::invoke(std::forward<F>(f), std::move(*this).error());
    }

    template <class F>
    constexpr auto transform_error(F&& f) const& {
        using G = remove_cvref_t<invoke_result_t<F, const E&>>;
        using R = expected<T, G>;
        return has_value() ? R(in_place, **this)
                           : R(unexpect, std::invoke(std::forward<F>(f), error()));
    }
    template <class F>
    constexpr auto transform_error(F&& f) && {
        using G = remove_cvref_t<invoke_result_t<F, E&&>>;
        using R = expected<T, G>;
        return has_value() ? R(in_place, std::move(**this))
                           : R(unexpect, std::invoke(std::forward<F>(f), std::move(*this).error()));
    }

    // The states are compared first, because reading error() or * on the side not held would
    // throw.
    template <class T2, class E2>
    friend constexpr bool operator==(const expected& a, const expected<T2, E2>& b) {
        if (a.has_value() != b.has_value()) return false;
        return a.has_value() ? *a == *b : a.error() == b.error();
    }
    template <class T2>
        requires(!expected_detail::is_expected<T2>::value)
    friend constexpr bool operator==(const expected& a, const T2& v) {
        return a.has_value() && *a == v;
    }
    template <class E2>
    friend constexpr bool operator==(const expected& a, const unexpected<E2>& u) {
        return !a.has_value() && a.error() == u.error();
    }

private:
    // Being const, it copies the error into the exception, so value() needs a copyable E even when
    // called on an rvalue.
    constexpr void check() const {
        if (!has_value()) throw bad_expected_access<E>(std::get<1>(v_).error());
    }
    // Self keeps the caller's constness and value category, so one body serves the three
    // overloads. Both returns must deduce the same type, which is why the error path names R.
    template <class Self, class F>
    static constexpr auto and_then_impl(Self&& self, F&& f) {
        using R = remove_cvref_t<invoke_result_t<F, decltype(*std::forward<Self>(self))>>;
        if (self.has_value()) return std::invoke(std::forward<F>(f), *std::forward<Self>(self));
        return R(unexpect, std::forward<Self>(self).error());
    }
    template <class Self, class F>
    static constexpr auto transform_impl(Self&& self, F&& f) {
        using U = remove_cv_t<invoke_result_t<F, decltype(*std::forward<Self>(self))>>;
        using R = expected<U, E>;
        if (!self.has_value()) return R(unexpect, std::forward<Self>(self).error());
        // A void call has no result to pass on, so it is run as a statement and R(), a successful
        // expected<void, E>, is returned.
        if constexpr (is_void_v<U>) {
            std::invoke(std::forward<F>(f), *std::forward<Self>(self));
            return R();
        } else {
            return R(in_place, std::invoke(std::forward<F>(f), *std::forward<Self>(self)));
        }
    }

    // The slot order is fixed: has_value(), std::get and in_place_index all count on the value
    // being 0 and the error 1.
    variant<T, unexpected<E>> v_;
};

// With no value to hand over, and_then and transform call their callable without arguments. The
// chaining calls exist only as const&, so an error that passes through is copied even from a
// temporary.
template <class E>
class expected<void, E> {
public:
    using value_type = void;
    using error_type = E;
    using unexpected_type = unexpected<E>;

    constexpr expected() noexcept : v_(in_place_index<0>) {}
    constexpr explicit expected(in_place_t) noexcept : v_(in_place_index<0>) {}
    template <class G>
    constexpr expected(const unexpected<G>& u) : v_(in_place_index<1>, E(u.error())) {}
    template <class G>
    constexpr expected(unexpected<G>&& u) : v_(in_place_index<1>, E(std::move(u).error())) {}
    template <class... Args>
    constexpr explicit expected(unexpect_t, Args&&... args)
        : v_(in_place_index<1>, E(std::forward<Args>(args)...)) {}

    constexpr bool has_value() const noexcept { return v_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr void operator*() const noexcept {}
    constexpr void value() const {
        if (!has_value()) throw bad_expected_access<E>(error());
    }
    constexpr void emplace() noexcept { v_.template emplace<0>(); }

    constexpr E& error() & { return std::get<1>(v_).error(); }
    constexpr const E& error() const& { return std::get<1>(v_).error(); }
    constexpr E&& error() && { return std::move(std::get<1>(v_)).error(); }

    template <class F>
    constexpr auto and_then(F&& f) const& {
        using R = remove_cvref_t<invoke_result_t<F>>;
        if (has_value()) return std::invoke(std::forward<F>(f));
        return R(unexpect, error());
    }
    template <class F>
    constexpr auto transform(F&& f) const& {
        using U = remove_cv_t<invoke_result_t<F>>;
        using R = expected<U, E>;
        if (!has_value()) return R(unexpect, error());
        if constexpr (is_void_v<U>) {
            std::invoke(std::forward<F>(f));
            return R();
        } else {
            return R(in_place, std::invoke(std::forward<F>(f)));
        }
    }
    // Success returns R(), so the callable's result type must be one whose default state means
    // success, such as expected<void, E>.
    template <class F>
    constexpr auto or_else(F&& f) const& {
        using R = remove_cvref_t<invoke_result_t<F, const E&>>;
        return has_value() ? R() : std::invoke(std::forward<F>(f), error());
    }
    template <class F>
    constexpr auto transform_error(F&& f) const& {
        using G = remove_cvref_t<invoke_result_t<F, const E&>>;
        using R = expected<void, G>;
        return has_value() ? R() : R(unexpect, std::invoke(std::forward<F>(f), error()));
    }

    // Two successes are equal with nothing further to compare; the || keeps error() from being
    // read unless both sides hold one.
    template <class E2>
    friend constexpr bool operator==(const expected& a, const expected<void, E2>& b) {
        if (a.has_value() != b.has_value()) return false;
        return a.has_value() || a.error() == b.error();
    }
    template <class E2>
    friend constexpr bool operator==(const expected& a, const unexpected<E2>& u) {
        return !a.has_value() && a.error() == u.error();
    }

private:
    variant<monostate, unexpected<E>> v_;
};

}  // namespace std
