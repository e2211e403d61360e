// Character decoders and the Shift_JIS encoder exactly as the WHATWG Encoding Standard
// writes them, error handling included: every malformed sequence becomes one U+FFFD, and a
// byte that cannot continue a sequence is read again on its own. No byte-order mark is
// looked at here; the caller decides on it. Decoded text is UTF-8.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace text::encoding {

bool is_valid_utf8(std::string_view bytes);

std::string decode_utf8(std::string_view bytes);
std::string decode_utf16le(std::string_view bytes);
std::string decode_utf16be(std::string_view bytes);
std::string decode_shift_jis(std::string_view bytes);
// The text decode_shift_jis gives, a long one decoded in pieces on up to `threads` threads at
// once: the bytes are cut only after ASCII bytes (alone or the second of a pair), after which
// the decoder stands as at the start.
std::string decode_shift_jis_in_pieces(std::string_view bytes, unsigned threads);

// The Shift_JIS bytes of a UTF-8 text; nothing when a character has no Shift_JIS form
// (or the text is not valid UTF-8).
std::optional<std::string> encode_shift_jis(std::string_view text);

}  // namespace text::encoding
