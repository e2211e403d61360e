// The machines' tree runner over the extension runner: state changes reach the behaviour trees
// through it.
#pragma once
#include <memory>
#include <string_view>

#include "background/extension_runner.hpp"
#include "states/types/state_key.hpp"
#include "tree_runner.hpp"

namespace background {

class ExtensionTrees final : public trees::TreeRunner {
public:
    explicit ExtensionTrees(std::shared_ptr<ExtensionRunner> runner) : runner_(std::move(runner)) {}
    void stop_tree(std::string_view fsm_id) override { runner_->stop_tree(fsm_id); }
    void start_tree(const states::types::StateKey& key) override {
        runner_->start_tree(states::types::machine_id(key), states::types::state_name(key), key);
    }
    void shutdown() override { runner_->shutdown(); }

private:
    std::shared_ptr<ExtensionRunner> runner_;
};

}  // namespace background
