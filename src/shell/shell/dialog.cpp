/*
 * Maps a message kind to its lower-case word; a value outside the enumeration gives "info".
 */
#include "shell/dialog.hpp"

namespace shell {

std::string message_kind_name(MessageKind kind) {
    switch (kind) {
        case MessageKind::Info: return "info";
        case MessageKind::Warning: return "warning";
        case MessageKind::Error: return "error";
    }
    return "info";
}

}  // namespace shell
