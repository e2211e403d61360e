// The result envelope every subcommand ends in, and its two printed forms.
#pragma once
#include "json/value.hpp"
#include "util/result.hpp"

#include <concepts>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

namespace cli {

// A result record of a subcommand: `to_value()` gives its JSON form (members
// in their fixed order) and `render_text(out)` writes its text form. A new
// record needs only those two members, so its renderer is one small file.
template <class T>
concept CliRender = requires(const T& record, std::ostream& out) {
    { record.render_text(out) } -> std::same_as<void>;
    { record.to_value() } -> std::convertible_to<json::Value>;
};

template <class T>
struct CliOutput {
    using record_type = T;

    bool success = false;
    std::optional<std::string> message;
    std::optional<T> data;
    std::optional<std::string> error;
};

template <class T>
CliOutput<T> succeeded(std::optional<std::string> message, T data) {
    return CliOutput<T>{true, std::move(message), std::move(data), std::nullopt};
}

template <class T>
CliOutput<T> failed(std::string error) {
    return CliOutput<T>{false, std::nullopt, std::nullopt, std::move(error)};
}

// What a run returns: its envelope, or the error text that becomes a failed one.
template <class T>
using RunOutcome = Result<CliOutput<T>>;

template <class T>
CliOutput<T> envelope_of(RunOutcome<T> outcome) {
    if (outcome) return std::move(*outcome);
    return failed<T>(std::move(outcome.error()));
}

// The envelope in its pretty JSON form, without a final line break.
std::string envelope_json(const json::Value& envelope);

// JSON mode: the envelope alone on `out`. Text mode: the message on `out`,
// then the record's rendering, then "Error: ..." on `err`.
template <CliRender T>
void print_cli_output(const CliOutput<T>& output, bool json, std::ostream& out = std::cout,
                      std::ostream& err = std::cerr) {
    if (json) {
        json::Value envelope = json::Value::object();
        envelope["success"] = output.success;
        envelope["message"] = output.message ? json::Value(*output.message) : nullptr;
        envelope["data"] = output.data ? json::Value(output.data->to_value()) : nullptr;
        envelope["error"] = output.error ? json::Value(*output.error) : nullptr;
        out << envelope_json(envelope) << '\n' << std::flush;
        return;
    }
    if (output.message) out << *output.message << '\n';
    if (output.data) output.data->render_text(out);
    out << std::flush;
    if (output.error) err << "Error: " << *output.error << '\n' << std::flush;
}

}  // namespace cli
