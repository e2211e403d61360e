// Element ids as they arrive in documents: every usual text form of a UUID,
// with a reason when the text is none of them.
#pragma once

#include <string_view>

#include "util/result.hpp"
#include "util/uuid.hpp"

namespace model {

// Accepts 32 hex digits, the 8-4-4-4-12 hyphenated form, that form in braces
// or behind "urn:uuid:"; digits in either case. The error text names the
// first thing wrong, prefixed "UUID parsing failed: ".
Result<util::Uuid> parse_uuid_text(std::string_view text);

}  // namespace model
