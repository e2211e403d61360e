#include "util/uuid.hpp"

#include <openssl/rand.h>
#include <pthread.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "util/hex.hpp"

namespace util {
namespace {

// Random bytes come from a per-thread pool filled in large draws: one generator call per id
// made every import slow. A forked child must not hand out the bytes its parent also holds,
// so the forking thread's pool (the only one a child has) is emptied in the child.
struct RandomPool {
    std::array<std::uint8_t, 1024> bytes{};
    std::size_t used = bytes.size();
};

thread_local RandomPool pool;

void empty_pool_in_child() { pool.used = pool.bytes.size(); }

void fill(std::uint8_t* out, std::size_t n) {
    if (RAND_bytes(out, static_cast<int>(n)) == 1) return;
    // The OpenSSL generator can only fail when it cannot seed; the OS device is the fallback.
    std::random_device device;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(device());
}

void random_bytes(std::uint8_t* out, std::size_t n) {
    static const bool pooled = pthread_atfork(nullptr, nullptr, empty_pool_in_child) == 0;
    if (!pooled) return fill(out, n);
    if (n > pool.bytes.size() - pool.used) {
        fill(pool.bytes.data(), pool.bytes.size());
        pool.used = 0;
    }
    std::memcpy(out, pool.bytes.data() + pool.used, n);
    pool.used += n;
}

std::uint64_t millis_of(std::chrono::system_clock::time_point time) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Layout: 48-bit millis | ver(4) rand_a(12) | var(2) rand_b(62).
Uuid assemble(std::uint64_t millis, std::uint16_t rand_a, const std::uint8_t* rand_b) {
    Uuid id;
    for (int i = 0; i < 6; ++i) id.bytes[i] = static_cast<std::uint8_t>(millis >> (40 - 8 * i));
    id.bytes[6] = static_cast<std::uint8_t>(0x70 | ((rand_a >> 8) & 0x0f));
    id.bytes[7] = static_cast<std::uint8_t>(rand_a & 0xff);
    for (int i = 0; i < 8; ++i) id.bytes[8 + i] = rand_b[i];
    id.bytes[8] = static_cast<std::uint8_t>(0x80 | (id.bytes[8] & 0x3f));
    return id;
}

bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::array<char, Uuid::TEXT_SIZE> Uuid::text() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::array<char, TEXT_SIZE> text{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        text[at++] = digits[bytes[i] >> 4];
        text[at++] = digits[bytes[i] & 0x0f];
    }
    return text;
}

std::string Uuid::to_string() const {
    const auto chars = text();
    return {chars.data(), chars.size()};
}

std::uint64_t Uuid::unix_millis() const {
    std::uint64_t ms = 0;
    for (int i = 0; i < 6; ++i) ms = (ms << 8) | bytes[i];
    return ms;
}

std::string new_uuid_v4_text() {
    Uuid id;
    random_bytes(id.bytes.data(), id.bytes.size());
    id.bytes[6] = static_cast<std::uint8_t>(0x40 | (id.bytes[6] & 0x0f));
    id.bytes[8] = static_cast<std::uint8_t>(0x80 | (id.bytes[8] & 0x3f));
    return id.to_string();
}

Uuid uuid_v7_at(std::chrono::system_clock::time_point time) {
    std::uint8_t random[10];
    random_bytes(random, sizeof random);
    auto rand_a = static_cast<std::uint16_t>(((random[0] << 8) | random[1]) & 0x0fff);
    return assemble(millis_of(time), rand_a, random + 2);
}

Uuid new_uuid_v7() {
    static std::mutex mutex;
    static std::uint64_t last_millis = 0;
    static std::uint16_t counter = 0;

    std::uint8_t random[10];
    random_bytes(random, sizeof random);
    std::uint64_t now = millis_of(std::chrono::system_clock::now());

    std::lock_guard lock(mutex);
    if (now > last_millis) {
        last_millis = now;
        // Start low in the counter's range so many ids fit into one millisecond.
        counter = static_cast<std::uint16_t>(((random[0] << 8) | random[1]) & 0x01ff);
    } else if (counter < 0x0fff) {
        ++counter;  // same millisecond (or the clock stepped back): keep the order
    } else {
        ++last_millis;  // counter exhausted: borrow the next millisecond
        counter = 0;
    }
    return assemble(last_millis, counter, random + 2);
}

std::string new_uuid_v7_text() { return new_uuid_v7().to_string(); }

Result<Uuid> parse_uuid(std::string_view text) {
    auto invalid = [&] { return err(fmt::format("invalid UUID `{}`", text)); };
    if (text.size() != 36) return invalid();
    Uuid id;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (is_hyphen_position(i)) {
            if (text[i] != '-') return invalid();
            ++i;
            continue;
        }
        int high = hex_digit_value(text[i]);
        int low = hex_digit_value(text[i + 1]);
        if (high < 0 || low < 0 || is_hyphen_position(i + 1)) return invalid();
        id.bytes[byte++] = static_cast<std::uint8_t>((high << 4) | low);
        i += 2;
    }
    return id;
}

bool is_canonical_uuid(std::string_view text) {
    auto parsed = parse_uuid(text);
    return parsed && parsed->to_string() == text;
}

}  // namespace util
