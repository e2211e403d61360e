/*
 * Computes SipHash over a byte string. The key seeds four state words, each whole 8-byte block is
 * mixed in, a last word brings the tail and the length, and after the final rounds the state folds
 * into 64 bits.
 */
#include "util/siphash.hpp"

#include <bit>

#include <fmt/format.h>

namespace util {
namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void compress(std::uint64_t word, int rounds) {
        v3 ^= word;
        for (int i = 0; i < rounds; ++i) round();
        v0 ^= word;
    }
};

// Takes at most 8 bytes, as more would shift past the word. Shifting makes the result independent
// of the machine's byte order: bytes 01 02 give 0x0201, none give 0.
std::uint64_t little_endian_word(std::string_view bytes) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return word;
}

}  // namespace

std::uint64_t siphash(int compression_rounds, int finalization_rounds, SipKey key, std::string_view bytes) {
    State s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
            key.k1 ^ 0x7465646279746573ULL};
    std::size_t whole = bytes.size() - bytes.size() % 8;
    for (std::size_t i = 0; i < whole; i += 8) s.compress(little_endian_word(bytes.substr(i, 8)), compression_rounds);
    // The tail has 0 to 7 bytes, which leaves the top byte for the length modulo 256: 11 bytes
    // give a tail of 3 and a top byte of 0x0b.
    std::uint64_t last = little_endian_word(bytes.substr(whole)) | (static_cast<std::uint64_t>(bytes.size()) << 56);
    s.compress(last, compression_rounds);
    s.v2 ^= 0xff;
    for (int i = 0; i < finalization_rounds; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string text_digest_hex(std::string_view text) {
    std::string bytes(text);
    bytes.push_back(static_cast<char>(0xff));
    return fmt::format("{:x}", siphash13({}, bytes));
}

}  // namespace util
