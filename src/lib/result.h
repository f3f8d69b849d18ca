// Result<T, E>: a value or an error, the way every fallible operation in the back end reports.
//
// Errors are values: a command returns Result<Json> and the dispatcher turns the error into the
// text the web UI receives. E defaults to std::string, a complete English sentence.
//
//   Result<int> parse(std::string_view s);
//   auto n = parse("12");
//   if (!n) return n.error();
//   use(*n);
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace noteloom {

// Wraps an error so that Result's constructors can tell it from a value of the same type.
template <typename E>
struct Failure {
  E error;
};

template <typename E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

inline Failure<std::string> fail(const char* error) { return {std::string(error)}; }

template <typename T, typename E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  template <typename F, typename = std::enable_if_t<std::is_convertible_v<F, E>>>
  Result(Failure<F> failure) : storage_(std::in_place_index<1>, E(std::move(failure.error))) {}  // NOLINT

  bool ok() const { return storage_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok().
  T& value() & { return std::get<0>(storage_); }
  const T& value() const& { return std::get<0>(storage_); }
  T&& value() && { return std::get<0>(std::move(storage_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // REQUIRES: !ok().
  const E& error() const& { return std::get<1>(storage_); }
  E&& error() && { return std::get<1>(std::move(storage_)); }
  // The error wrapped again, for returning it from a function with another value type.
  Failure<E> failure() const& { return {error()}; }
  Failure<E> failure() && { return {std::move(*this).error()}; }

 private:
  std::variant<T, E> storage_;
};

// A result that carries no value on success.
struct Unit {
  bool operator==(const Unit&) const = default;
};

template <typename E = std::string>
using Status = Result<Unit, E>;

inline Status<> ok_status() { return Unit{}; }

}  // namespace noteloom
