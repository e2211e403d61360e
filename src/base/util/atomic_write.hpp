// The one way project files are written: the bytes go to a temporary file in the target's
// folder, which is flushed and fsync'ed, renamed over the target, and then the folder is
// fsync'ed. The result is byte for byte what a direct write gives, but a crash or failure at
// any point leaves either the old file or the new one, never a torn one. An existing target
// keeps its permission bits; a new one gets 0666 less the umask. A failed write removes its
// temporary file and answers the operating system's error text ("… (os error N)").
// AtomicWriteBatch writes many files so, made durable together: far fewer waits on the disk.
// The folder is held open from the temporary's making to the rename, and both are made in it by
// descriptor, so a folder renamed or swapped for a link meanwhile never gets the file, nor a
// torn temporary, wherever its path leads by then.
//
// Tests inject failures through WriteFaultScope: while one is alive, every atomic write in the
// process asks it before each step and fails there with the errno it names.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/file_descriptor.hpp"
#include "util/result.hpp"

namespace util {

// A folder held open, shared by the files written in it.
using FolderHandle = std::shared_ptr<const FileDescriptor>;

// A file to write, named in a folder held open; `path` names it for failures and the seam.
struct FileInFolder {
    FolderHandle folder;
    std::string name;
    std::filesystem::path path;
};

// The file in its folder opened as named, links and all: for a place the caller chose.
Result<FileInFolder> in_named_folder(const std::filesystem::path& target);

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);
Result<void> write_file_atomic(const FileInFolder& target, std::string_view bytes);

// Files written as write_file_atomic writes one, made durable together: add() writes the bytes
// to a temporary beside the target at once (so a caller holds one file's bytes at a time), and
// commit() syncs every temporary, several at once, renames each over its target in order, then
// syncs each folder once. No target changes before commit(); a failure, or a batch dropped
// uncommitted, removes the temporaries not renamed, while the files renamed before a failed
// rename stay complete. The failure seam is asked at each file's steps as for one write.
class AtomicWriteBatch {
public:
    AtomicWriteBatch() = default;
    ~AtomicWriteBatch();
    AtomicWriteBatch(const AtomicWriteBatch&) = delete;
    AtomicWriteBatch& operator=(const AtomicWriteBatch&) = delete;

    // A target given by path is written in its folder opened as named (in_named_folder).
    Result<void> add(const std::filesystem::path& target, std::string_view bytes);
    Result<void> add(const FileInFolder& target, std::string_view bytes);
    // The same as add() with the bytes given in pieces, so a long file is never held whole:
    // begin() opens the temporary, each append() writes a piece, end() closes it. One file is
    // open at a time; after a failure the file is closed and its temporary goes with the batch.
    Result<void> begin(const std::filesystem::path& target);
    Result<void> begin(const FileInFolder& target);
    Result<void> append(std::string_view bytes);
    Result<void> end();
    // Bytes put aside to come later, each lot in a temporary beside `beside` (a target of the
    // batch's): begin_aside() opens one and answers its number, append_aside() writes there, and
    // drain_aside() hands what it holds to `into` (a bounded piece at a time, each freed from it
    // once handed on) and removes it. Several may be open at once, and one may outlive the file
    // open when it began. A failure, or the batch dropped, removes them all.
    Result<std::size_t> begin_aside(const std::filesystem::path& beside);
    Result<std::size_t> begin_aside(const FileInFolder& beside);
    Result<void> append_aside(std::size_t aside, std::string_view bytes);
    Result<void> drain_aside(std::size_t aside, const std::function<Result<void>(std::string_view)>& into);
    Result<void> commit();
    // The file the last failure concerns, for the caller to name it: the target being written
    // (for bytes put aside, the file open then, else the target they lie beside),
    // or the one whose sync or rename failed (a folder's sync: its first file's).
    const std::filesystem::path& failed_target() const { return failed_; }
    // Before commit(): each target with the status of the temporary that becomes it (a rename
    // keeps the file's device, inode, size and modification time). One that cannot be read is
    // left out.
    std::vector<std::pair<std::filesystem::path, struct stat>> temporaries() const;

private:
    struct Pending {
        FileInFolder target;
        std::string temp;  // its name in the target's folder
    };
    struct Aside {
        int fd = -1;
        FileInFolder beside;
        std::string temp;
    };
    Result<FileInFolder> named(const std::filesystem::path& target);
    void remove_temporaries(std::size_t from);
    Result<void> close_open(int error_number);
    // close_open, the failure concerning `concerned`.
    Result<void> fail_open(const std::filesystem::path& concerned, int error_number);
    const std::filesystem::path& open_or(const std::filesystem::path& beside) const;
    void drop_aside(Aside& aside);
    void drop_asides();
    std::vector<Pending> pending_;
    int open_fd_ = -1;
    // By number; a drained one's room is taken by the next.
    std::vector<Aside> asides_;
    std::filesystem::path failed_;
};

// Flushes a file that was copied or moved into place (not written by the helper above) and
// then its folder, so a record written next never names a payload a crash could lose.
Result<void> sync_file_and_folder(const std::filesystem::path& file);

enum class WriteStep {
    create_temp,  // opening the temporary file
    write,        // writing the bytes (an injected failure here writes half of them first)
    sync_file,    // fsync of the temporary file
    rename,       // replacing the target
    sync_folder,  // fsync of the folder (the target already holds the new bytes)
    sync_placed,  // sync_file_and_folder
};

class WriteFaultScope {
public:
    // Answers the errno to fail with, or nothing to let the step run.
    using Decide = std::function<std::optional<int>(WriteStep, const std::filesystem::path& target)>;

    explicit WriteFaultScope(Decide decide);
    // Fails every write at `step` with `error_number`.
    WriteFaultScope(WriteStep step, int error_number);
    ~WriteFaultScope();
    WriteFaultScope(const WriteFaultScope&) = delete;
    WriteFaultScope& operator=(const WriteFaultScope&) = delete;
};

}  // namespace util
