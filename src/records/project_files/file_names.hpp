// How failures name the file they concern: relative to the project folder when the file lies
// inside it ("nodes/a.json"), else the whole path, quoted. Every read, write, copy and folder
// creation of a project file reports through these, so a refusal always says which file.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace project_files {

// The file, quoted, relative to `project_dir` when it lies inside it (an empty `project_dir`
// names it whole).
std::string shown_file(const std::filesystem::path& file, const std::filesystem::path& project_dir = {});

// "Cannot <action> <shown file>: <reason>", e.g. "Cannot read \"nodes/a.json\": Permission denied (os error 13)".
std::string file_failure(std::string_view action, const std::filesystem::path& file,
                         const std::filesystem::path& project_dir, std::string_view reason);

// A text that says nothing of its file (a JSON reader's), with the file added:
// "<reason> in \"nodes/a.json\"".
std::string in_file(std::string_view reason, const std::filesystem::path& file,
                    const std::filesystem::path& project_dir = {});

// A service's whole text with the folder or file it was given before it, for a caller that
// holds that path (the command line) while the text names files inside it relatively or not
// at all: "\"/home/a/Book\": project.json.zarn not found".
std::string about_file(const std::filesystem::path& file, std::string_view text);

}  // namespace project_files
