#include "app/dispatcher.hpp"

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "app/call_lanes.hpp"
#include "ipc/calls_in_flight.hpp"
#include "shell/invocation.hpp"

namespace app {

using ipc::ArgType;
using ipc::ArgValue;
using ipc::Call;
using ipc::CommandRow;
using ipc::Mode;
using ipc::Param;

namespace {

// The texts of the dispatcher's own rejections.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string missing_key_detail(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_detail(std::string_view command, std::string_view key) {
    return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string not_managed_text(std::string_view param, std::string_view command) {
    return fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", param,
        command);
}

Result<ArgValue> read_argument(const Param& param, const json::Value& value) {
    auto wrap = [](auto result) -> Result<ArgValue> {
        if (!result) return std::unexpected(result.error());
        return ArgValue(std::move(*result));
    };
    switch (param.type) {
        case ArgType::String:
        case ArgType::OptionalString: return wrap(ipc::read_string(value));
        case ArgType::Boolean:
        case ArgType::OptionalBoolean: return wrap(ipc::read_bool(value));
        case ArgType::U32: return wrap(ipc::read_u32(value));
        case ArgType::I32: return wrap(ipc::read_i32(value));
        case ArgType::I64: return wrap(ipc::read_i64(value));
        case ArgType::U64: return wrap(ipc::read_u64(value));
        case ArgType::Number: return wrap(ipc::read_number(value));
        case ArgType::Json: return ArgValue(value);
        case ArgType::ByteArray: return wrap(ipc::read_byte_array(value));
        case ArgType::StringArray: return wrap(ipc::read_string_array(value));
        case ArgType::Record: return wrap(param.reader(value));
    }
    return ArgValue(value);
}

bool is_optional(ArgType type) { return type == ArgType::OptionalString || type == ArgType::OptionalBoolean; }

// Resolves the parameters in order; the first failure is the call's rejection.
Result<void> resolve(const CommandRow& row, const shell::Payload& payload, Call& call) {
    for (const auto& param : row.params) {
        if (param.kind == Param::Kind::Service) {
            auto value = param.lookup(call.app());
            if (!value) return err(not_managed_text(param.name, row.name));
            call.set_service(param.service_type, std::move(value));
            continue;
        }
        const auto* object = std::get_if<json::Value>(&payload);
        if (object == nullptr)
            return err(invalid_args_text(param.name, row.name, bytes_payload_detail(row.name, param.name)));
        const json::Value* value = nullptr;
        if (object->is_object()) {
            auto it = object->find(std::string(param.name));
            if (it != object->end()) value = &*it;
        }
        if (is_optional(param.type) && (value == nullptr || value->is_null())) {
            call.set_arg(param.name, std::monostate{});
            continue;
        }
        if (value == nullptr)
            return err(invalid_args_text(param.name, row.name, missing_key_detail(row.name, param.name)));
        auto read = read_argument(param, *value);
        if (!read) return err(invalid_args_text(param.name, row.name, read.error()));
        call.set_arg(param.name, std::move(*read));
    }
    return {};
}

// Resolves, runs the body and answers; nothing escapes, every path answers once.
void run_command(const CommandRow& row, std::shared_ptr<shell::AppHandle> app, shell::Invocation& invocation,
                 std::chrono::system_clock::time_point arrived, CallLanes::Leave leave = nullptr) {
    try {
        Call call(std::move(app), row.name);
        call.set_arrived_at(arrived);
        call.set_leave_order(std::move(leave));
        auto resolved = resolve(row, invocation.payload, call);
        if (!resolved) {
            invocation.responder.reject(json::Value(resolved.error()));
            return;
        }
        auto result = row.body(call);
        if (result)
            invocation.responder.resolve(std::move(*result));
        else
            invocation.responder.reject(json::Value(result.error()));
    } catch (const std::exception& e) {
        invocation.responder.reject(json::Value(fmt::format("Command {} failed: {}", row.name, e.what())));
    } catch (...) {
        invocation.responder.reject(json::Value(fmt::format("Command {} failed", row.name)));
    }
}

// The application's instance, made with the first call that needs it when none is managed yet.
template <class T>
std::shared_ptr<T> managed(shell::AppHandle& app) {
    if (auto found = app.try_state<T>()) return found;
    (void)app.manage(std::make_shared<T>());
    return app.try_state<T>();
}

// Runs the lane's calls on a task, `first` (if any) and then those queued behind it. A call that
// leaves the lane hands the rest to a new task and this one ends with that call.
void run_lane(shell::AppHandle& app, std::shared_ptr<CallLanes> lanes, std::string key,
              std::optional<CallLanes::Call> first) {
    app.spawn([app = app.shared_from_this(), lanes, key = std::move(key), first = std::move(first)]() mutable {
        for (auto next = first ? std::move(first) : lanes->next(key); next; next = lanes->next(key)) {
            auto left = std::make_shared<std::atomic<bool>>(false);
            (*next)([app, lanes, key, left] {
                if (!left->exchange(true)) run_lane(*app, lanes, key, std::nullopt);
            });
            if (left->exchange(true)) return;
        }
    });
}

// Runs the call on a task once the earlier calls of its key have run or left the lane.
void run_in_lane(shell::AppHandle& app, std::string key, CallLanes::Call call) {
    auto lanes = managed<CallLanes>(app);
    if (lanes->enter(key, call)) run_lane(app, std::move(lanes), std::move(key), std::move(call));
}

}  // namespace

void dispatch(const CommandRow& row, shell::AppHandle& app, shell::Invocation& invocation) {
    const auto arrived = std::chrono::system_clock::now();
    auto self = app.shared_from_this();
    if (row.mode == Mode::Sync) {
        run_command(row, std::move(self), invocation, arrived);
        return;
    }
    // The task owns the invocation; nobody keeps its handle. Only an exit waits for it, by its
    // ticket, taken here as the call arrives.
    auto task_invocation = std::make_shared<shell::Invocation>(std::move(invocation));
    auto order_key = row.order_key ? row.order_key(task_invocation->payload) : std::nullopt;
    auto ticket = std::make_shared<ipc::CallsInFlight::Ticket>(managed<ipc::CallsInFlight>(app)->arrive());
    CallLanes::Call call = [&row, self = std::move(self), task_invocation, ticket,
                            arrived](const CallLanes::Leave& leave) mutable {
        ticket->run([&] { run_command(row, std::move(self), *task_invocation, arrived, leave); });
    };
    if (order_key)
        run_in_lane(app, std::move(*order_key), std::move(call));
    else
        app.spawn([call = std::move(call)]() mutable { call(nullptr); });
}

namespace {

// True when the name is a command: the call has been answered, or a task that answers it has
// started. False for any other name, leaving the invocation to the shell, which rejects it.
bool app_invoke_handler(shell::AppHandle& app, shell::Invocation& invocation) {
    const CommandRow* row = find_command(invocation.command);
    if (row == nullptr) return false;
    dispatch(*row, app, invocation);
    return true;
}

}  // namespace

void install_invoke_handler(shell::AppHandle& app) {
    (void)command_table();  // assembled now, so a name listed twice stops the start-up
    std::weak_ptr<shell::AppHandle> weak = app.weak_from_this();
    app.set_invoke_handler([weak](shell::Invocation& invocation) {
        auto locked = weak.lock();
        if (!locked) return false;
        return app_invoke_handler(*locked, invocation);
    });
}

}  // namespace app
