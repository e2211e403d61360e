// The transitions between project format versions and the comparison of version texts.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "migration/types.hpp"

namespace migration::versions {

// No transition between versions is registered yet: every plan is empty.
MigrationPlan build_migration_plan(const std::string& version);

// The numeric components of a version text: the "."-separated pieces that are
// unsigned 32-bit decimals (optional leading "+"); other pieces are dropped.
std::vector<std::uint32_t> version_components(std::string_view version);

// Whether a project written in `version` is newer than the supported format,
// comparing major then minor; missing components count as 0.
bool is_newer_than_supported(std::string_view version);

}  // namespace migration::versions
