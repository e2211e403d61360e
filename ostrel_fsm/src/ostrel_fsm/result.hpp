// A value or the caller-facing message; the same type as the application's Result.
#pragma once
#include <expected>
#include <string>

namespace ostrel_fsm {

template <class T>
using Result = std::expected<T, std::string>;

}  // namespace ostrel_fsm
