// SipHash (Aumasson and Bernstein) with a chosen number of compression and finalisation rounds:
// SipHash-1-3 digests file texts where a fast, stable digest is enough; SipHash-2-4 is the
// reference variant its published test vectors describe.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace util {

struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

std::uint64_t siphash(int compression_rounds, int finalization_rounds, SipKey key, std::string_view bytes);

inline std::uint64_t siphash13(SipKey key, std::string_view bytes) { return siphash(1, 3, key, bytes); }
inline std::uint64_t siphash24(SipKey key, std::string_view bytes) { return siphash(2, 4, key, bytes); }

// The digest of a text under the zero key: its bytes followed by the byte 0xFF (the end mark
// that keeps "ab"+"c" apart from "a"+"bc" when texts are hashed in a row), in lower-case
// hexadecimal without leading zeros.
std::string text_digest_hex(std::string_view text);

}  // namespace util
