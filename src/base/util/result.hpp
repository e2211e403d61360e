// A value or the user-facing error sentence; the text is exact where the system fixes it.
#pragma once
#include <expected>
#include <string>

template <class T>
using Result = std::expected<T, std::string>;

// An error result from any text-like value.
inline std::unexpected<std::string> err(std::string text) { return std::unexpected<std::string>(std::move(text)); }
