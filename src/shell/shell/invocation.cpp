/*
 * Makes sure that a command's sink hears one answer. The sink is given up on first use or on a
 * move, and a Responder that still holds one when destroyed or overwritten rejects the command
 * itself.
 */
#include "shell/invocation.hpp"

#include <fmt/format.h>

namespace shell {

Responder::Responder(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}

// A moved-from std::function has an unspecified state, so the source is emptied explicitly;
// otherwise its destructor could answer too.
Responder::Responder(Responder&& other) noexcept
    : command_(std::move(other.command_)), sink_(std::exchange(other.sink_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        // The command being replaced is answered first, while command_ still names it.
        if (sink_) answer(false, json::Value(fmt::format("Command {} ended without an answer", command_)));
        command_ = std::move(other.command_);
        sink_ = std::exchange(other.sink_, nullptr);
    }
    return *this;
}

Responder::~Responder() {
    if (sink_) answer(false, json::Value(fmt::format("Command {} ended without an answer", command_)));
}

void Responder::resolve(json::Value value) { answer(true, std::move(value)); }
void Responder::reject(json::Value value) { answer(false, std::move(value)); }

void Responder::answer(bool ok, json::Value value) {
    // Emptied before the call, so a second resolve() or reject(), even from within the sink, does
    // nothing.
    auto sink = std::exchange(sink_, nullptr);
    if (!sink) return;
    try {
        sink(ok, std::move(value));
    } catch (...) {
        // The caller's side failed to take the answer; nothing is left to tell.
    }
}

std::string command_not_found_text(const std::string& command) { return fmt::format("Command {} not found", command); }

}  // namespace shell
