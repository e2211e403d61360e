// The native dialogs a shell shows: messages, questions and file choosers.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shell {

enum class MessageKind { Info, Warning, Error };

// The labels of a question's two buttons.
struct DialogButtons {
    std::string ok;
    std::string cancel;
    bool operator==(const DialogButtons&) const = default;
};

// A native message dialog: a notice with the platform's acknowledgement button,
// or (with buttons) a question answered by OK or Cancel.
struct MessageDialog {
    MessageKind kind = MessageKind::Info;
    std::string title;
    std::string text;
    std::optional<DialogButtons> buttons = std::nullopt;  // set for a question
};

std::string message_kind_name(MessageKind kind);

enum class FileDialogKind { OpenFile, OpenFolder, SaveFile };

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" matches every file
};

struct FileDialog {
    FileDialogKind kind = FileDialogKind::OpenFile;
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> directory;
    std::optional<std::string> file_name;
};

}  // namespace shell
