/*
 * Holds the larger UTF-8 operations: repair and counting work directly on the bytes, while
 * lower-casing and composition go through ICU's UTF-16 strings and back.
 */
#include "text/utf8.hpp"

#include <algorithm>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace text::utf8 {

std::string lossy(std::string_view text) {
    if (valid(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        // An invalid sequence still has a length of at least one, so the loop always advances.
        const Sequence sequence = decode(text, i);
        encode(sequence.valid ? sequence.code_point : REPLACEMENT, out);
        i += sequence.length;
    }
    return out;
}

std::size_t scalar_count(std::string_view text) {
    // Continuation bytes have the form 10xxxxxx; the cast avoids a signed char.
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

std::string lowercase(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string composed(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !valid(text)) return std::string(text);
    const auto source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // Text already composed is returned without the costlier normalization.
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
    // ICU functions do nothing when handed a failed status, so an error from the check must be
    // cleared first.
    status = U_ZERO_ERROR;
    const icu::UnicodeString normal = nfc->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    normal.toUTF8String(out);
    return out;
}

}  // namespace text::utf8
