/*
 * Turns a layout template into a window size and position, and maps templates to and from menu
 * ids. The enum's number is the index into five parallel tables, so a new or reordered template
 * needs the same change in each of them. place does the arithmetic on a given work area without
 * touching a window; apply_template finds the window's monitor, calls place and sets the result.
 */
#include "window_state/layout_template.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace window_state {
namespace {

// Fractions of the work area, indexed by the template's number.
constexpr std::array<double, 7> LEFT = {0.15, 0.0, 0.5, 0.0, 0.5, 0.0, 0.5};
constexpr std::array<double, 7> TOP = {0.15, 0.0, 0.0, 0.0, 0.0, 0.5, 0.5};
constexpr std::array<double, 7> WIDTH = {0.7, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
constexpr std::array<double, 7> HEIGHT = {0.7, 1.0, 1.0, 0.5, 0.5, 0.5, 0.5};
// Same order as the enum: number 4, TopRight, pairs "template-tr" with left 0.5, top 0.0 and half
// the width and height.
constexpr std::array<std::string_view, 7> MENU_IDS = {
    "template-center", "template-left", "template-right", "template-tl", "template-tr", "template-bl", "template-br"};

std::uint32_t to_u32(double v) {
    v = std::clamp(v, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    return static_cast<std::uint32_t>(v);  // truncates toward zero
}

std::int32_t to_i32(double v) {
    v = std::clamp(v, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::string_view menu_id(LayoutTemplate layout) { return MENU_IDS[static_cast<std::size_t>(layout)]; }

std::optional<LayoutTemplate> template_for_menu_id(std::string_view id) {
    // Searches through menu_id, so both directions share one table and cannot disagree.
    for (auto layout : ALL_TEMPLATES)
        if (menu_id(layout) == id) return layout;
    return std::nullopt;
}

Placement place(LayoutTemplate layout, const shell::WorkArea& area) {
    const auto i = static_cast<std::size_t>(layout);
    const std::uint32_t W = area.size.width;
    const std::uint32_t H = area.size.height;
    const std::int32_t X = area.position.x;
    const std::int32_t Y = area.position.y;

    // Center on a 1920 by 1080 area at (0, 0) gives 1344 by 756, placed at (288, 162). An odd
    // width loses its half: Right on 1367 gives a width of 683 at offset 683, one short of the
    // edge.
    std::uint32_t w = std::min(to_u32(WIDTH[i] * W), W);
    std::uint32_t h = std::min(to_u32(HEIGHT[i] * H), H);
    // Wrapping arithmetic in 64 bits, then back to 32: the far-side test is a
    // signed 32-bit comparison.
    auto wrap = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
    std::int32_t x = wrap(static_cast<std::int64_t>(X) + to_i32(LEFT[i] * W));
    std::int32_t y = wrap(static_cast<std::int64_t>(Y) + to_i32(TOP[i] * H));
    // Offset and size are both rounded down, so the window passes its far edge only where these
    // 32-bit sums wrap; it is then set flush with that edge.
    if (wrap(static_cast<std::int64_t>(x) + w) > wrap(static_cast<std::int64_t>(X) + W))
        x = wrap(static_cast<std::int64_t>(X) + W - w);
    if (wrap(static_cast<std::int64_t>(y) + h) > wrap(static_cast<std::int64_t>(Y) + H))
        y = wrap(static_cast<std::int64_t>(Y) + H - h);
    return Placement{{w, h}, {x, y}};
}

void apply_template(shell::Window& window, LayoutTemplate layout) {
    auto monitor = window.current_monitor();
    // A failed query and an answer without a monitor end alike.
    if (!monitor || !monitor->has_value()) return;
    auto placement = place(layout, (*monitor)->work_area);
    (void)window.set_size(placement.size);
    (void)window.set_position(placement.position);
}

}  // namespace window_state
