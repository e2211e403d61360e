/*
 * Gives a bind edge a rank text that places its child among one parent's children. Both public
 * functions gather that parent's edges as pointers into bind.edges, sorted by rank, and get a
 * candidate from the rank functions. A candidate that fits is stored on the one edge; otherwise
 * the whole sibling list is ranked afresh. The pointers hold only while bind.edges does not grow
 * or shrink.
 */
#include "binds/reorder.hpp"

#include <algorithm>
#include <vector>

#include "binds/bind_tree.hpp"
#include "binds/ranks.hpp"

namespace binds {
namespace {

constexpr std::size_t FRESH_RANK_WIDTH = 6;

types::BindEdge* first_edge_of(types::ProjectBind& bind, std::string_view child) {
    auto it = std::ranges::find(bind.edges, child, &types::BindEdge::child);
    return it == bind.edges.end() ? nullptr : &*it;
}

// The children of `parent` in rank order, without the edge of `leaving_out`.
std::vector<types::BindEdge*> sorted_children(types::ProjectBind& bind, std::string_view parent,
                                              std::optional<std::string_view> leaving_out = std::nullopt) {
    std::vector<types::BindEdge*> siblings;
    // Without `leaving_out` the comparison is true for every child, so none is skipped.
    for (auto& edge : bind.edges)
        if (edge.parent == parent && edge.child != leaving_out) siblings.push_back(&edge);
    // Stable, so children with equal ranks keep their edge list order.
    std::ranges::stable_sort(siblings, [](const auto* a, const auto* b) { return types::rank_less(a->rank, b->rank); });
    return siblings;
}

std::optional<std::string_view> last_rank(const std::vector<types::BindEdge*>& siblings) {
    if (siblings.empty()) return std::nullopt;
    return siblings.back()->rank;
}

// Where the moved node goes among the sorted siblings (0 … n) and the rank the rank functions
// give that place.
struct DropPlace {
    std::size_t index;
    std::string rank;
};

DropPlace drop_place(types::ProjectBind& bind, const std::vector<types::BindEdge*>& siblings,
                     const MoveRequest& request, const types::BindEdge& active, std::string_view target) {
    const std::size_t n = siblings.size();
    // Also used when the over node is not among the siblings, as when it is the moved node itself,
    // which move_node leaves out.
    auto append = [&] { return DropPlace{n, generate_next_rank(last_rank(siblings))}; };
    if (!request.over_id) return append();
    auto over = std::ranges::find(siblings, *request.over_id, &types::BindEdge::child);
    if (over == siblings.end()) return append();
    const auto i = static_cast<std::size_t>(over - siblings.begin());

    bool after = false;
    if (request.moving_down) {
        after = *request.moving_down;
    } else if (active.parent == target) {
        // Same parent: a node dragged from above lands below the one it was dropped on.
        const types::BindEdge* over_edge = first_edge_of(bind, *request.over_id);
        after = &active < over_edge;
    }
    if (after) {
        // Between equal ranks nothing fits: the rank returned then fails `fits`, which leads to a
        // fresh ranking.
        if (i + 1 < n) return {i + 1, generate_between_rank(siblings[i]->rank, siblings[i + 1]->rank)};
        return {n, generate_next_rank(siblings[n - 1]->rank)};
    }
    if (i > 0) return {i, generate_between_rank(siblings[i - 1]->rank, siblings[i]->rank)};
    return {0, generate_prev_rank(siblings[0]->rank)};
}

bool fits(const DropPlace& place, const std::vector<types::BindEdge*>& siblings) {
    // Repeated drops into one gap lengthen ranks: between "0|a:" and "0|b:" comes "0|am:".
    if (place.rank.size() > MAX_RANK_LENGTH) return false;
    if (place.index > 0 && !types::rank_less(siblings[place.index - 1]->rank, place.rank)) return false;
    if (place.index < siblings.size() && !types::rank_less(place.rank, siblings[place.index]->rank)) return false;
    return true;
}

// Fills digits from the right, so 37 at width 6 gives "0|000011:". `value` must be below 36^width,
// or its high digits are lost.
std::string fresh_rank(std::uint64_t value, std::size_t width) {
    std::string digits(width, '0');
    for (std::size_t i = width; i-- > 0; value /= RANK_DIGITS.size())
        digits[i] = RANK_DIGITS[value % RANK_DIGITS.size()];
    return "0|" + digits + ":";
}

// Ranks 1/(m+1), 2/(m+1), … of the value range, so every gap has room for many more drags.
void rank_afresh(std::vector<types::BindEdge*>& ordered) {
    std::size_t width = FRESH_RANK_WIDTH;
    std::uint64_t range = 1;
    for (std::size_t i = 0; i < width; ++i) range *= RANK_DIGITS.size();
    // A step of 0 would give every child the same rank, so the width grows until the step is at
    // least 1.
    while (range / (ordered.size() + 1) == 0) {
        ++width;
        range *= RANK_DIGITS.size();
    }
    // Three children get steps of 36^6 / 4, hence "0|900000:", "0|i00000:" and "0|r00000:". The
    // shared width makes text order match value order.
    const std::uint64_t step = range / (ordered.size() + 1);
    for (std::size_t i = 0; i < ordered.size(); ++i) ordered[i]->rank = fresh_rank(step * (i + 1), width);
}

}  // namespace

void append_child_edge(types::ProjectBind& bind, const std::string& parent, const std::string& child) {
    std::vector<types::BindEdge*> siblings = sorted_children(bind, parent);
    DropPlace place{siblings.size(), generate_next_rank(last_rank(siblings))};
    // Decided before the push, which may reallocate bind.edges and invalidate the sibling
    // pointers.
    const bool fitted = fits(place, siblings);
    bind.edges.push_back(types::BindEdge{parent, child, std::move(place.rank)});
    if (fitted) return;
    // The pointers went stale with the push; the new edge sorts last by its rank or is put last.
    siblings = sorted_children(bind, parent, child);
    siblings.push_back(&bind.edges.back());
    rank_afresh(siblings);
}

Result<void> move_node(types::ProjectBind& bind, const MoveRequest& request) {
    types::BindEdge* active = first_edge_of(bind, request.active_id);
    if (active == nullptr) return err("Active node edge not found");
    const std::string target = request.new_parent_id.value_or(std::string(types::ROOT_PARENT));
    // Checked before anything changes, so a refused move leaves the bind as it was.
    if (request.new_parent_id && (target == request.active_id || is_descendant(bind.edges, request.active_id, target)))
        return err("Circular move blocked");

    std::vector<types::BindEdge*> siblings = sorted_children(bind, target, request.active_id);

    // Must run before the parent is overwritten, because it compares the old parent with the
    // target.
    DropPlace place = drop_place(bind, siblings, request, *active, target);
    active->parent = target;
    if (fits(place, siblings)) {
        active->rank = std::move(place.rank);
        return {};
    }
    // Only the pointer list is reordered; the edge keeps its place in bind.edges.
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(place.index), active);
    rank_afresh(siblings);
    return {};
}

}  // namespace binds
