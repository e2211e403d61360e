// One call from the UI: its command, its payload and its one answer.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "json/value.hpp"
#include "shell/invocation_fwd.hpp"

namespace shell {

// What the UI sent with a call: normally a JSON object of named arguments,
// sometimes raw bytes.
using Payload = std::variant<json::Value, std::vector<std::uint8_t>>;

// The one-shot answer of a call. Exactly one answer reaches the caller: the first
// resolve or reject wins, and a responder dropped unanswered rejects the call so
// that the caller never waits forever.
class Responder {
public:
    using Sink = std::function<void(bool ok, json::Value value)>;

    Responder() = default;
    Responder(std::string command, Sink sink);
    Responder(Responder&& other) noexcept;
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    void resolve(json::Value value);
    void reject(json::Value value);
    bool answered() const { return !sink_; }

private:
    void answer(bool ok, json::Value value);

    std::string command_;
    Sink sink_;
};

// One IPC call as the shell hands it to the command handler.
struct Invocation {
    std::string command;
    Payload payload;
    Responder responder;
};

// The rejection the shell sends when the handler does not know the name.
std::string command_not_found_text(const std::string& command);

}  // namespace shell
