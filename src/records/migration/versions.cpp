/*
 * Turns dotted version texts into numbers and ranks a project's version against SUPPORTED_VERSION
 * by the first two, while a plan just carries the given version at both ends.
 */
#include "migration/versions.hpp"

#include <charconv>

namespace migration::versions {

MigrationPlan build_migration_plan(const std::string& version) { return MigrationPlan{version, version, {}, false}; }

std::vector<std::uint32_t> version_components(std::string_view version) {
    std::vector<std::uint32_t> numbers;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = version.find('.', start);
        std::string_view piece =
            version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // std::from_chars accepts no plus sign, so one is removed first; "++1" still fails the
        // digit test.
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        bool digits = !piece.empty();
        for (char c : piece) digits = digits && c >= '0' && c <= '9';
        std::uint32_t value = 0;
        if (digits) {
            auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
            // Digits beyond 32 bits are dropped like other unusable pieces, and a dropped piece
            // leaves no gap: "0.x.2" gives {0, 2}.
            if (ec == std::errc() && end == piece.data() + piece.size()) numbers.push_back(value);
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return numbers;
}

bool is_newer_than_supported(std::string_view version) {
    auto component = [](const std::vector<std::uint32_t>& list, std::size_t i) -> std::uint32_t {
        return i < list.size() ? list[i] : 0;
    };
    auto project = version_components(version);
    auto supported = version_components(SUPPORTED_VERSION);
    for (std::size_t i = 0; i < 2; ++i) {
        // The first differing pair decides: "0.2" against "0.1.0" ties on 0, then 2 > 1 gives
        // true, while "0.1.9" ties twice.
        if (component(project, i) != component(supported, i)) return component(project, i) > component(supported, i);
    }
    return false;
}

}  // namespace migration::versions
