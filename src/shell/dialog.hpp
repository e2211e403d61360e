/*
 * Plain value records describing a message box or a file chooser, free of toolkit types, so
 * callers can fill them in without including any GTK header.
 */
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shell {

enum class MessageKind { Info, Warning, Error };

// A native message dialog with the platform's default acknowledgement button.
struct MessageDialog {
    MessageKind kind = MessageKind::Info;
    std::string title;
    std::string text;
};

std::string message_kind_name(MessageKind kind);

enum class FileDialogKind { OpenFile, OpenFolder, SaveFile };

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileDialog {
    FileDialogKind kind = FileDialogKind::OpenFile;
    std::string title;
    std::vector<FileFilter> filters;
    // Unset is distinct from an empty path or name: the caller has stated no preference.
    std::optional<std::filesystem::path> directory;
    std::optional<std::string> file_name;
};

}  // namespace shell
