/*
 * Simulates a window's geometry behind one mutex. Setters used by the backend change the stored
 * size or position and append to a call log, while the test controls replace the monitor or switch
 * on failures without being logged.
 */
#include "shell/headless/headless_window.hpp"

namespace shell::headless {

HeadlessWindow::HeadlessWindow(std::string label) : label_(std::move(label)) {
    Monitor monitor;
    monitor.name = "headless";
    monitor.size = {1920, 1080};
    // The work area covers the whole monitor, as if no taskbar or menu bar took space.
    monitor.work_area = {{0, 0}, {1920, 1080}};
    monitor_ = monitor;
}

// Has three outcomes: an error while the failure switch is on, success holding no monitor, and
// success holding one.
Result<std::optional<Monitor>> HeadlessWindow::current_monitor() {
    std::lock_guard lock(mutex_);
    if (fail_monitor_) return err("failed to query the current monitor");
    return monitor_;
}

Result<PhysicalSize> HeadlessWindow::outer_size() {
    std::lock_guard lock(mutex_);
    return size_;
}

Result<PhysicalPosition> HeadlessWindow::outer_position() {
    std::lock_guard lock(mutex_);
    return position_;
}

Result<void> HeadlessWindow::set_size(PhysicalSize size) {
    std::lock_guard lock(mutex_);
    // A refused size changes nothing and is not logged, so geometry_calls() holds successful
    // changes only.
    if (fail_size_) return err("failed to set the window size");
    size_ = size;
    // The unused position is left value-initialised; readers should go by the kind.
    calls_.push_back({GeometryCall::Kind::SetSize, size, {}});
    return {};
}

Result<void> HeadlessWindow::set_position(PhysicalPosition position) {
    std::lock_guard lock(mutex_);
    position_ = position;
    calls_.push_back({GeometryCall::Kind::SetPosition, {}, position});
    return {};
}

Result<void> HeadlessWindow::set_focus() { return {}; }

void HeadlessWindow::set_monitor(std::optional<Monitor> monitor) {
    std::lock_guard lock(mutex_);
    monitor_ = std::move(monitor);
}

// Makes the monitor exactly as large as the work area: position {0, 25} and size {1440, 875} are
// given to both. Other fields of an existing monitor keep their values.
void HeadlessWindow::set_work_area(WorkArea area) {
    std::lock_guard lock(mutex_);
    if (!monitor_) monitor_ = Monitor{};
    monitor_->name = "headless";
    monitor_->position = area.position;
    monitor_->size = area.size;
    monitor_->work_area = area;
}

void HeadlessWindow::fail_monitor_query(bool fail) {
    std::lock_guard lock(mutex_);
    fail_monitor_ = fail;
}

void HeadlessWindow::fail_set_size(bool fail) {
    std::lock_guard lock(mutex_);
    fail_size_ = fail;
}

std::vector<HeadlessWindow::GeometryCall> HeadlessWindow::geometry_calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace shell::headless
