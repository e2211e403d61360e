/*
 * Translates the editor's asset requests into broker queries and the broker's answers into JSON.
 * Most handlers build one query from the call's arguments and let record_reply send it, wait and
 * convert the record. Renaming differs by answering null, and the temporary image by running
 * prepare_temp_image, which itself asks the broker only for some sources. The table at the end
 * declares the arguments and services that the handlers look up by name and type.
 */
#include "commands/project/assets/payload_commands.hpp"

#include "broker/broker.hpp"
#include "commands/project/assets/temp_image.hpp"

namespace commands::project::assets::payloads {
namespace {

const broker::BrokerState& broker_of(const ipc::Call& call) { return call.service<broker::BrokerState>(); }

// The record the broker answers, as the UI receives it.
template <class Q>
Result<json::Value> record_reply(const ipc::Call& call, Q request) {
    // Blocks until the broker answers. Q can be any query whose answer offers to_value(), which is
    // why the rename handler sends its query itself.
    auto record = broker::send_and_await(broker_of(call), std::move(request));
    if (!record) return err(record.error());
    return record->to_value();
}

// Only an explicit false keeps the file that the change leaves behind.
bool removes(const ipc::Call& call, std::string_view key) { return call.optional_boolean(key).value_or(true); }

// Passes the flag on undecided; sending it through removes() would turn an absent value into true
// and lose the difference.
Result<json::Value> cmd_reconnect_asset(ipc::Call& call) {
    // Absent, the previous payload goes unless nothing is at the new place; an explicit true is
    // refused then.
    return record_reply(
        call, broker::query::ReconnectAsset{
                  {}, call.string("assetId"), call.string("input"), call.optional_boolean("removePreviousResource")});
}

// With removeOriginal absent, the broker receives true, so the original goes unless the UI says
// otherwise.
Result<json::Value> cmd_externalize_asset(ipc::Call& call) {
    // The leading {} in the query fills its first subobject; the call's values start after it. The
    // other queries with arguments are built the same way.
    return record_reply(call,
                        broker::query::ExternalizeAsset{
                            {}, call.string("assetId"), call.string("targetPath"), removes(call, "removeOriginal")});
}

Result<json::Value> cmd_internalize_asset(ipc::Call& call) {
    return record_reply(call, broker::query::InternalizeAsset{{}, call.string("assetId")});
}

Result<json::Value> cmd_rename_asset(ipc::Call& call) {
    auto renamed = broker::send_and_await(
        broker_of(call), broker::query::RenameAsset{{}, call.string("assetId"), call.string("newTitle")});
    // Only failure matters here: the UI gets the error, or null once the broker has confirmed the
    // new title.
    if (!renamed) return err(renamed.error());
    return nullptr;
}

Result<json::Value> cmd_save_image_binary(ipc::Call& call) {
    return record_reply(call, broker::query::SaveImageBinary{{}, call.bytes("data"), call.string("extension")});
}

// A missing title stays an empty optional, so the broker can tell it from a title that is an empty
// string.
Result<json::Value> cmd_register_asset(ipc::Call& call) {
    return record_reply(call, broker::query::RegisterAsset{
                                  {}, call.string("input"), call.string("assetType"), call.optional_string("title")});
}

Result<json::Value> cmd_get_asset_data(ipc::Call& call) {
    // The type named here has to match the one the row's record reader produces for "request".
    return record_reply(call, broker::query::GetAssetData{{}, call.record<types::GetAssetDataRequest>("request")});
}

Result<json::Value> cmd_prepare_temp_image(ipc::Call& call) {
    // The folder comes from the application handle, not from the UI, and is settled before any
    // file work starts.
    auto temp_dir = call.app().temp_dir();
    if (!temp_dir) return err(temp_dir.error());
    // The values are matched by position: project path, asset id, asset path, source. The last
    // three are all strings, so a swapped pair could go unnoticed by the compiler.
    TempImageRequest request{call.optional_string("projectPath"), call.string("assetId"), call.string("assetPath"),
                             call.string("source")};
    auto copy = prepare_temp_image(request, *temp_dir, broker_of(call));
    if (!copy) return err(copy.error());
    // The UI receives the path of the finished copy as a plain string.
    return copy->string();
}

}  // namespace

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::record_arg, ipc::service, ipc::Mode;
    const auto broker = service<broker::BrokerState>("brokerState");
    // Argument names and types here must agree with the lookups in the handlers: a value read with
    // optional_string or optional_boolean is declared with the matching optional type.
    return {
        {"cmd_externalize_asset",
         Mode::Async,
         {arg("assetId", String), arg("targetPath", String), arg("removeOriginal", OptionalBoolean), broker},
         cmd_externalize_asset},
        {"cmd_get_asset_data",
         Mode::Async,
         {record_arg("request", ipc::read_record<types::GetAssetDataRequest>), broker},
         cmd_get_asset_data},
        {"cmd_internalize_asset", Mode::Async, {arg("assetId", String), broker}, cmd_internalize_asset},
        {"cmd_prepare_temp_image",
         Mode::Async,
         {arg("projectPath", OptionalString), arg("assetId", String), arg("assetPath", String), arg("source", String),
          broker},
         cmd_prepare_temp_image},
        {"cmd_reconnect_asset",
         Mode::Async,
         {arg("assetId", String), arg("input", String), arg("removePreviousResource", OptionalBoolean), broker},
         cmd_reconnect_asset},
        {"cmd_register_asset",
         Mode::Async,
         {arg("input", String), arg("assetType", String), arg("title", OptionalString), broker},
         cmd_register_asset},
        {"cmd_rename_asset", Mode::Async, {arg("assetId", String), arg("newTitle", String), broker}, cmd_rename_asset},
        {"cmd_save_image_binary",
         Mode::Async,
         {arg("data", ByteArray), arg("extension", String), broker},
         cmd_save_image_binary},
    };
}

}  // namespace commands::project::assets::payloads
