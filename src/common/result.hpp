// Result<T>: a value or an error text. Commands and helpers carry failures this way
// instead of throwing; the error text is what the page or the user finally sees.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace qv {

struct Error {
    std::string text;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Error err) : data_(std::in_place_index<1>, std::move(err)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(data_).text; }
    Error take_error() && { return std::get<1>(std::move(data_)); }

private:
    std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error err) : err_(std::move(err.text)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return err_; }
    Error take_error() && { return Error{std::move(err_)}; }

private:
    std::string err_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace qv
