#pragma once
// A value or an error text. Errors cross function and thread boundaries as
// values of this type, never as exceptions.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tessary {

struct Error {
    std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(v_).message; }
    Error take_error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error.message)), failed_(true) {}

    static Result success() { return Result(); }
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }
    Error take_error() && { return Error{std::move(error_)}; }

private:
    std::string error_;
    bool failed_ = false;
};

}  // namespace tessary

// Runs a Result-returning expression and moves its value into `var`, or
// ends the calling function with its error.
#define TESSARY_TRY(var, expr)                                       \
    auto var##_result = (expr);                                      \
    if (!var##_result) return std::move(var##_result).take_error(); \
    auto var = std::move(var##_result).value()

// The same for an expression of Result<void>.
#define TESSARY_TRY_VOID(expr)                                     \
    do {                                                           \
        if (auto tessary_try_result_ = (expr); !tessary_try_result_) \
            return std::move(tessary_try_result_).take_error();    \
    } while (0)
