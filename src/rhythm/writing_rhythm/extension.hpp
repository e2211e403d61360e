// The writing-rhythm extension: the flush, aggregation and editor save trees of five states.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "extensions/extension.hpp"

namespace writing_rhythm {

class WritingRhythmManager;

class WritingRhythmExtension final : public extensions::Extension {
public:
    explicit WritingRhythmExtension(std::shared_ptr<WritingRhythmManager> manager) : manager_(std::move(manager)) {}

    std::string id() const override { return "writing_rhythm"; }
    std::vector<states::types::StateKey> registered_states() const override;
    void register_behaviors(extensions::ExtensionRegistry& registry, shell::AppHandle& app) override;

private:
    std::shared_ptr<WritingRhythmManager> manager_;
};

}  // namespace writing_rhythm
