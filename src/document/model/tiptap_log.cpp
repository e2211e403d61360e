/*
 * Hands a message to the log manager when an instance exists and returns; otherwise prints it to
 * standard error, where the code is left out of the line.
 */
#include "model/tiptap_log.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "logging/manager.hpp"

namespace model::tiptap {

void tiptap_adapter_log(logging::LogLevel level, log_codes::LogCode code, std::string message) {
    if (auto manager = logging::LogManager::instance()) {
        manager->log_system(level, false, log_codes::value(code), std::string(log_codes::name(code)),
                            std::move(message));
        return;
    }
    fmt::print(stderr, "[tiptap_adapter][{}] {}\n", logging::name(level), message);
}

}  // namespace model::tiptap
