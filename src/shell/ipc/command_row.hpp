// The shape of an IPC command: its row (name, mode, parameters, body), the
// parameters' argument types and the call a body receives. The command modules
// (commands) and the dispatcher (app) both build on this module; commands never
// include app: each command module declares its rows, app assembles and runs them.
#pragma once
#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "ipc/arg_types.hpp"
#include "json/value.hpp"
#include "shell/app_handle.hpp"
#include "shell/invocation.hpp"
#include "util/result.hpp"

namespace ipc {

enum class Mode { Sync, Async };

// One parameter of a command handler: a JSON argument read by key, or a managed
// state looked up by type and named after the handler's parameter.
struct Param {
    enum class Kind { Argument, Service };
    using Lookup = std::shared_ptr<void> (*)(shell::AppHandle& app);

    Kind kind = Kind::Argument;
    std::string_view name;  // argument key, or the handler's parameter name
    ArgType type = ArgType::Json;
    RecordReader reader = nullptr;
    Lookup lookup = nullptr;  // set by service<T>() for every service parameter
    const std::type_info* service_type = nullptr;
};

constexpr Param arg(std::string_view key, ArgType type) { return Param{Param::Kind::Argument, key, type}; }

constexpr Param record_arg(std::string_view key, RecordReader reader) {
    return Param{Param::Kind::Argument, key, ArgType::Record, reader};
}

template <class T>
Param service(std::string_view name) {
    return Param{Param::Kind::Service,
                 name,
                 ArgType::Json,
                 nullptr,
                 +[](shell::AppHandle& a) -> std::shared_ptr<void> { return a.try_state<T>(); },
                 &typeid(T)};
}

// A resolved argument value.
using ArgValue =
    std::variant<std::monostate, std::string, bool, std::uint32_t, std::int32_t, std::int64_t, std::uint64_t, double,
                 json::Value, std::vector<std::uint8_t>, std::vector<std::string>, std::any>;

// What a command body receives: the application, its name, its resolved
// arguments by key and its services by type.
class Call {
public:
    Call(std::shared_ptr<shell::AppHandle> app, std::string_view command) : app_(std::move(app)), command_(command) {}

    shell::AppHandle& app() const { return *app_; }
    std::string_view command() const { return command_; }
    // When the call came in: a body that waits its turn still dates what it does by its arrival.
    std::chrono::system_clock::time_point arrived_at() const { return arrived_at_; }
    // Lets the calls ordered behind this one go on while the body still runs: what it does
    // after this no longer keeps them waiting. Nothing for a call that keeps no order.
    void leave_order() {
        if (auto leave = std::exchange(leave_order_, nullptr)) leave();
    }

    const std::string& string(std::string_view key) const { return get<std::string>(key); }
    std::optional<std::string> optional_string(std::string_view key) const { return optional<std::string>(key); }
    bool boolean(std::string_view key) const { return get<bool>(key); }
    std::optional<bool> optional_boolean(std::string_view key) const { return optional<bool>(key); }
    std::uint32_t u32(std::string_view key) const { return get<std::uint32_t>(key); }
    std::int32_t i32(std::string_view key) const { return get<std::int32_t>(key); }
    std::int64_t i64(std::string_view key) const { return get<std::int64_t>(key); }
    std::uint64_t u64(std::string_view key) const { return get<std::uint64_t>(key); }
    double number(std::string_view key) const { return get<double>(key); }
    const json::Value& json_value(std::string_view key) const { return get<json::Value>(key); }
    const std::vector<std::uint8_t>& bytes(std::string_view key) const { return get<std::vector<std::uint8_t>>(key); }
    const std::vector<std::string>& strings(std::string_view key) const { return get<std::vector<std::string>>(key); }
    template <class T>
    const T& record(std::string_view key) const {
        return *std::any_cast<T>(&get<std::any>(key));
    }

    template <class T>
    T& service() const {
        for (const auto& [type, value] : services_)
            if (*type == typeid(T)) return *static_cast<T*>(value.get());
        throw std::logic_error("service not among the command's parameters");
    }
    template <class T>
    std::shared_ptr<T> service_ptr() const {
        for (const auto& [type, value] : services_)
            if (*type == typeid(T)) return std::static_pointer_cast<T>(value);
        return nullptr;
    }

    void set_arg(std::string_view key, ArgValue value) { args_.emplace_back(key, std::move(value)); }
    void set_service(const std::type_info* type, std::shared_ptr<void> value) {
        services_.emplace_back(type, std::move(value));
    }
    void set_arrived_at(std::chrono::system_clock::time_point at) { arrived_at_ = at; }
    void set_leave_order(std::function<void()> leave) { leave_order_ = std::move(leave); }

private:
    const ArgValue& find(std::string_view key) const {
        for (const auto& [k, v] : args_)
            if (k == key) return v;
        throw std::logic_error("argument not among the command's parameters");
    }
    template <class T>
    const T& get(std::string_view key) const {
        return std::get<T>(find(key));
    }
    template <class T>
    std::optional<T> optional(std::string_view key) const {
        const auto& v = find(key);
        if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
        return std::get<T>(v);
    }

    std::shared_ptr<shell::AppHandle> app_;
    std::string_view command_;
    std::vector<std::pair<std::string_view, ArgValue>> args_;
    std::vector<std::pair<const std::type_info*, std::shared_ptr<void>>> services_;
    std::chrono::system_clock::time_point arrived_at_ = std::chrono::system_clock::now();
    std::function<void()> leave_order_;
};

// A command body: the reply value, or the error text that rejects the call.
using Body = Result<json::Value> (*)(Call& call);

// The queue a call feeds, read from its payload: calls of one key run one after another in
// the order they arrived, each until it ends or leaves the order (Call::leave_order). None:
// the call runs alongside every other.
using OrderKey = std::optional<std::string> (*)(const shell::Payload& payload);

// One row of the command table.
struct CommandRow {
    std::string_view name;
    Mode mode;
    std::vector<Param> params;
    Body body;
    OrderKey order_key = nullptr;  // only for commands whose effects must keep the calls' order
};

}  // namespace ipc
