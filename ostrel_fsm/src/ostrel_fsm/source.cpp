#include "ostrel_fsm/source.hpp"

namespace ostrel_fsm {

std::string kept_source(std::string_view source) {
    std::size_t chars = 0;
    for (std::size_t at = 0; at < source.size(); ++at) {
        // A character begins at every byte that does not continue a sequence.
        const bool begins = (static_cast<unsigned char>(source[at]) & 0xC0) != 0x80;
        if (begins && chars++ == MAX_SOURCE_CHARS) return std::string(source.substr(0, at));
    }
    return std::string(source);
}

}  // namespace ostrel_fsm
