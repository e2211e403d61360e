/*
 * Builds the document by hand on the outside and through the JSON writer on the inside: the outer
 * braces and line breaks are literal text, while each row and the event list are compact JSON
 * values, so quoting stays with the writer.
 */
#include "app/ipc_rows.hpp"

#include "app/command_table.hpp"
#include "ipc/events.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace app {

namespace {

json::Value row_json(const ipc::CommandRow& row) {
    json::Value args = json::Value::array();
    json::Value services = json::Value::array();
    // Splitting the parameters keeps their relative order within each list: a service leaves just
    // its name, any other parameter a [name, type] pair.
    for (const auto& param : row.params) {
        if (param.kind == ipc::Param::Kind::Service)
            services.push_back(std::string(param.name));
        else
            args.push_back(json::Value::array({std::string(param.name), std::string(ipc::name(param.type))}));
    }
    json::Value out = json::Value::object();
    out["name"] = std::string(row.name);
    out["mode"] = row.mode == ipc::Mode::Sync ? "sync" : "async";
    out["args"] = std::move(args);
    out["services"] = std::move(services);
    out["ordered"] = row.order_key != nullptr;
    return out;
}

}  // namespace

std::string ipc_rows_document() {
    std::string out = "{\n  \"commands\": [\n";
    const auto table = command_table();
    // JSON allows no trailing comma, so of three rows i = 0 and 1 end in one and i = 2 does not.
    for (std::size_t i = 0; i < table.size(); ++i)
        out += "    " + json::to_compact(row_json(table[i])) + (i + 1 < table.size() ? ",\n" : "\n");
    json::Value events = json::Value::array();
    for (auto name : ipc::events::SENT) events.push_back(std::string(name));
    out += "  ],\n  \"events\": " + json::to_compact(events) + "\n}\n";
    return out;
}

}  // namespace app
