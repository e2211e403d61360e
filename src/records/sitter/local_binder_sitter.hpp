// The local storage back-end of binds and node files.
#pragma once
#include "sitter/project_path_slot.hpp"
#include "sitter/sitters.hpp"

namespace sitter {

// Binds and node files in the open project's folder. A node file is
// {"id", "format_version": 1, "content"}; only "content" is read back.
class LocalBinderSitter final : public BinderSitter {
public:
    explicit LocalBinderSitter(SharedSlot slot) : slot_(std::move(slot)) {}

    Result<json::Value> load_node(std::string_view id) override;
    Result<bool> save_node(std::string_view id, const json::Value& content) override;
    Result<void> delete_node(std::string_view id) override;
    Result<std::string> load_bind(std::string_view id) override;
    Result<void> save_bind(std::string_view id, std::string_view json_text) override;
    Result<std::vector<std::string>> list_binds() override;
    Result<void> delete_bind(std::string_view id) override;

private:
    SharedSlot slot_;
};

}  // namespace sitter
