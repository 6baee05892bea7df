// Result<T>: a value or an Error. Commands and helpers carry failures this way instead of
// throwing. An Error holds the text the page or the user finally sees, a kind that callers
// branch on ("not found", "busy", "full" ...) without comparing texts, and, where the failure
// came with one, the code of its source: SQLite's extended result code, an errno or an HTTP
// status. error(text) makes an error of kind `other` without a code.
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace qv {

enum class ErrorKind {
    other,
    not_found,  // the file, row, folder or resource does not exist
    busy,       // held by someone else for now; trying again later may succeed
    full,       // no room left (disk, quota)
    denied,     // not allowed (permissions, read-only)
    invalid,    // the input or the stored data is not what was expected
    corrupt,    // the stored data is damaged
};

enum class CodeSource { sqlite, system, http };

struct ErrorCode {
    CodeSource source;
    int value;  // SQLite's extended result code, an errno value or an HTTP status
    bool operator==(const ErrorCode&) const = default;
};

struct Error {
    std::string text;
    ErrorKind kind = ErrorKind::other;
    std::optional<ErrorCode> code;

    bool is(ErrorKind wanted) const { return kind == wanted; }
    // The same failure with its text replaced (a prefix added, a sentence of its own).
    Error with_text(std::string new_text) const { return Error{std::move(new_text), kind, code}; }
};

inline Error error(std::string text) { return Error{std::move(text)}; }
inline Error error(ErrorKind kind, std::string text) { return Error{std::move(text), kind}; }

// The kind an errno value stands for.
inline ErrorKind error_kind_of_errno(int value) {
    switch (value) {
    case ENOENT:
    case ENOTDIR:
        return ErrorKind::not_found;
    case EBUSY:
    case EAGAIN:
    case ETXTBSY:
        return ErrorKind::busy;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ErrorKind::full;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrorKind::denied;
    case EINVAL:
        return ErrorKind::invalid;
    default:
        return ErrorKind::other;
    }
}

// A failure of the operating system, with its errno as the code.
inline Error system_error(int errno_value, std::string text) {
    return Error{std::move(text), error_kind_of_errno(errno_value), ErrorCode{CodeSource::system, errno_value}};
}
// A std::error_code of the generic or system category; its message is the text unless one is given.
inline Error system_error(const std::error_code& failure, std::optional<std::string> text = std::nullopt) {
    return system_error(failure.value(), text ? std::move(*text) : failure.message());
}

// The kind an HTTP status stands for.
inline ErrorKind error_kind_of_http_status(int status) {
    switch (status) {
    case 404:
    case 410:
        return ErrorKind::not_found;
    case 409:
    case 423:
    case 429:
    case 503:
        return ErrorKind::busy;
    case 413:
    case 507:
        return ErrorKind::full;
    case 401:
    case 403:
        return ErrorKind::denied;
    case 400:
    case 422:
        return ErrorKind::invalid;
    default:
        return ErrorKind::other;
    }
}

inline Error http_error(int status, std::string text) {
    return Error{std::move(text), error_kind_of_http_status(status), ErrorCode{CodeSource::http, status}};
}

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

    // The error's text.
    const std::string& error() const { return std::get<1>(data_).text; }
    // The whole error: text, kind and code.
    const Error& failure() const { return std::get<1>(data_); }
    Error take_error() && { return std::get<1>(std::move(data_)); }

private:
    std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error err) : err_(std::move(err)) {}

    bool ok() const { return !err_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return err_->text; }
    const Error& failure() const { return *err_; }
    Error take_error() && { return std::move(*err_); }

private:
    std::optional<Error> err_;
};

using Status = Result<void>;

}  // namespace qv
