#pragma once
// The outcome of an operation whose failure a caller must act on: a value, or an
// error (a text unless the operation has a typed error). Quiet failures use
// std::optional or empty values instead.
#include <optional>
#include <string>
#include <utility>

namespace kestrimora {

template <class T, class E = std::string>
class Result {
 public:
  static Result success(T value) { return Result(std::move(value), {}); }
  static Result failure(E error) { return Result(std::nullopt, std::move(error)); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const E& error() const { return *error_; }

 private:
  Result(std::optional<T> value, std::optional<E> error) : value_(std::move(value)), error_(std::move(error)) {}
  std::optional<T> value_;
  std::optional<E> error_;
};

}  // namespace kestrimora
