// The context records of the five machines. The machines have no actions or guards, so nothing
// reads or writes them; each holds one placeholder field in its initial value.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace states::types {

struct AppLifecycleContext {
    std::optional<std::string> note;
};

struct ProjectIoContext {
    std::optional<std::string> note;
};

struct UiPanelContext {
    std::optional<std::string> note;
};

struct EditorContext {
    std::uint8_t marker = 0;
};

struct AutoExportContext {
    std::optional<std::string> note;
};

}  // namespace states::types
