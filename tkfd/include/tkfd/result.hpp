// Failures are values: every library call returns its result or a ContainerError.
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "tkfd/error.hpp"

namespace tkfd {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(ContainerError error) : v_(std::in_place_index<1>, std::move(error)) {}
  Result(IoError error) : v_(std::in_place_index<1>, ContainerError(std::move(error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const ContainerError& error() const& { return std::get<1>(v_); }
  ContainerError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, ContainerError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(ContainerError error) : e_(std::move(error)) {}
  Result(IoError error) : e_(ContainerError(std::move(error))) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const ContainerError& error() const& { return *e_; }
  ContainerError&& error() && { return std::move(*e_); }

 private:
  std::optional<ContainerError> e_;
};

}  // namespace tkfd

// Returns early with the failure of an expression that yields a Result.
#define TKFD_TRY(expr)                                                      \
  do {                                                                      \
    auto tkfd_try_result_ = (expr);                                         \
    if (!tkfd_try_result_.ok()) return std::move(tkfd_try_result_).error(); \
  } while (0)

// Declares (or assigns) `lhs` from the value of an expression that yields a
// Result, or returns early with its failure:
//   TKFD_ASSIGN_OR_RETURN(File file, File::open_read(path));
#define TKFD_ASSIGN_OR_RETURN(lhs, expr) \
  TKFD_ASSIGN_OR_RETURN_IMPL_(TKFD_RESULT_NAME_(tkfd_result_, __LINE__), lhs, expr)
#define TKFD_ASSIGN_OR_RETURN_IMPL_(result, lhs, expr)              \
  auto result = (expr);                                             \
  if (!result.ok()) return std::move(result).error();               \
  lhs = std::move(result).value()
#define TKFD_RESULT_NAME_(prefix, line) TKFD_RESULT_NAME_JOIN_(prefix, line)
#define TKFD_RESULT_NAME_JOIN_(prefix, line) prefix##line
