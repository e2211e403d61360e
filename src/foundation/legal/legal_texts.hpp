// The legal texts built into the executable, each with the digest of its version.
#pragma once
#include <string>
#include <string_view>

namespace legal {

// A legal text built into the executable, with the SHA-256 digest of its exact
// bytes (64 lowercase hexadecimal digits) by which one version can be told from
// another.
struct LegalText {
    std::string_view content;
    std::string sha256_hex;
};

const LegalText& terms_of_use();
const LegalText& privacy_policy();

// SHA-256 of the bytes, as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace legal
