// Heavy third-party headers, precompiled once per target.
#pragma once
#include <fmt/format.h>
#include <CLI/CLI.hpp>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
