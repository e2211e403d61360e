// The headless shell's window: geometry in memory, recorded in order.
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/window.hpp"

namespace shell::headless {

// A window without a screen: geometry lives in memory, the monitor is whatever
// the test says, and every geometry change is recorded in order.
class HeadlessWindow : public Window {
public:
    struct GeometryCall {
        enum class Kind { SetSize, SetPosition } kind;
        PhysicalSize size;
        PhysicalPosition position;
    };

    explicit HeadlessWindow(std::string label);

    std::string label() const override { return label_; }
    Result<std::optional<Monitor>> current_monitor() override;
    Result<PhysicalSize> outer_size() override;
    Result<PhysicalPosition> outer_position() override;
    Result<void> set_size(PhysicalSize size) override;
    Result<void> set_position(PhysicalPosition position) override;
    Result<void> set_focus() override;

    // Test controls.
    void set_monitor(std::optional<Monitor> monitor);
    void set_work_area(WorkArea area);
    void fail_monitor_query(bool fail);
    void fail_set_size(bool fail);
    std::vector<GeometryCall> geometry_calls() const;

private:
    mutable std::mutex mutex_;
    std::string label_;
    std::optional<Monitor> monitor_;
    PhysicalSize size_{1280, 720};
    PhysicalPosition position_{0, 0};
    bool fail_monitor_ = false;
    bool fail_size_ = false;
    std::vector<GeometryCall> calls_;
};

}  // namespace shell::headless
