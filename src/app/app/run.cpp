#include "app/run.hpp"

#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <variant>

#include "app/launch_path.hpp"
#include "app/second_instance.hpp"
#include "app/setup.hpp"
#include "cli/cli.hpp"
#include "shell/relaunch.hpp"
#include "single_instance/single_instance.hpp"

namespace app {
namespace {

std::string working_directory() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

// Becomes the one running instance, or hands this launch to it. A status ends the launch.
std::optional<int> claim_instance(const shell::AppPaths& paths, std::unique_ptr<single_instance::Instance>& held) {
    // Not the temporary folder, which TMPDIR moves: every launch of this user must meet there.
    auto folder = single_instance::runtime_folder(single_instance::SHARED_TEMP_ROOT);
    if (!folder) {
        // Better a second window than none: the user still gets to work.
        std::cerr << "Ostrel Vivividi runs without its single-instance check: " << folder.error() << '\n';
        return std::nullopt;
    }
    auto claimed = single_instance::claim(*folder, single_instance::instance_key(paths.data_dir),
                                          single_instance::Launch{cli::process_args(), working_directory()});
    if (!claimed) {
        using Kind = single_instance::ClaimError::Kind;
        switch (claimed.error().kind) {
            case Kind::Unusable:
                std::cerr << "Ostrel Vivividi runs without its single-instance check: " << claimed.error().why << '\n';
                return std::nullopt;
            case Kind::Unanswered:
                std::cerr << "Ostrel Vivividi did not start: another launch holds its single-instance lock: "
                          << claimed.error().why << '\n';
                return 1;
            case Kind::Refused:
                std::cerr << "Ostrel Vivividi is already running but did not take this launch: " << claimed.error().why
                          << '\n';
                return 1;
        }
    }
    if (std::holds_alternative<single_instance::HandedOver>(*claimed)) return 0;
    held = std::move(std::get<std::unique_ptr<single_instance::Instance>>(*claimed));
    return std::nullopt;
}

// Later launches are taken (and confirmed) from the start, and reach the UI once the
// backend is set up.
class LaunchMailbox {
public:
    // Under the lock throughout, so that launches reach the UI in the order they came.
    void deliver(single_instance::Launch launch) {
        std::lock_guard lock(mutex_);
        if (auto running = app_.lock())
            on_second_instance(*running, launch.args, launch.cwd);
        else if (!opened_)
            waiting_.push_back(std::move(launch));
    }
    void open(shell::AppHandle& app) {
        std::lock_guard lock(mutex_);
        app_ = app.weak_from_this();
        opened_ = true;
        for (auto& launch : waiting_) on_second_instance(app, launch.args, launch.cwd);
        waiting_.clear();
    }

private:
    std::mutex mutex_;
    std::weak_ptr<shell::AppHandle> app_;
    bool opened_ = false;
    std::vector<single_instance::Launch> waiting_;
};

}  // namespace

int run(const shell::GuiBackend& backend) {
    if (const std::string cwd = working_directory(); !cwd.empty())
        cli::set_process_args(with_absolute_path(cli::process_args(), cwd));
    auto paths = shell::resolve_app_paths();
    if (!paths) {
        std::cerr << paths.error() << '\n';
        return 1;
    }
    // Before the window module: a launch that only hands its arguments over never loads GTK
    // and needs no display.
    std::unique_ptr<single_instance::Instance> instance;
    if (auto status = claim_instance(*paths, instance)) return *status;
    auto mailbox = std::make_shared<LaunchMailbox>();
    if (instance) instance->serve([mailbox](single_instance::Launch launch) { mailbox->deliver(std::move(launch)); });
    shell::GuiHooks hooks;
    std::optional<PreparedApplication> prepared;
    hooks.prepare = [&prepared](shell::AppHandle& app) { prepared = prepare_application(app); };
    hooks.ready = [&mailbox, &prepared](shell::AppHandle& app) {
        setup_application(app, std::move(*prepared));
        mailbox->open(app);
    };
    // Later launches must not reach a shell that is going away.
    hooks.ended = [&instance] { instance.reset(); };
    const shell::GuiOutcome outcome = backend(*paths, shell::ShellConfig{}, hooks);
    instance.reset();
    if (outcome.restart) {
        auto relaunched = shell::relaunch(cli::process_args());
        std::cerr << relaunched.error() << '\n';
        return 1;
    }
    return outcome.status;
}

}  // namespace app
