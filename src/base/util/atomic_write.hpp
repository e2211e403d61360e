// The one way project files are written: the bytes go to a temporary file in the target's
// folder, which is flushed and fsync'ed, renamed over the target, and then the folder is
// fsync'ed. The result is byte for byte what a direct write gives, but a crash or failure at
// any point leaves either the old file or the new one, never a torn one. An existing target
// keeps its permission bits; a new one gets 0666 less the umask. A failed write removes its
// temporary file and answers the operating system's error text ("… (os error N)").
// AtomicWriteBatch writes many files so, made durable together: far fewer waits on the disk.
//
// Tests inject failures through WriteFaultScope: while one is alive, every atomic write in the
// process asks it before each step and fails there with the errno it names.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace util {

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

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

    Result<void> add(const std::filesystem::path& target, std::string_view bytes);
    // The same as add() with the bytes given in pieces, so a long file is never held whole:
    // begin() opens the temporary, each append() writes a piece, end() closes it. One file is
    // open at a time; after a failure the file is closed and its temporary goes with the batch.
    Result<void> begin(const std::filesystem::path& target);
    Result<void> append(std::string_view bytes);
    Result<void> end();
    // Bytes of the open file put aside to come later: begin_aside() opens a second temporary
    // beside it, append_aside() writes there, and end_aside() appends what it holds to the open
    // file (a bounded piece at a time, each freed from it once copied) and removes it. A failure,
    // or the batch dropped, removes it.
    Result<void> begin_aside();
    Result<void> append_aside(std::string_view bytes);
    Result<void> end_aside();
    Result<void> commit();

private:
    struct Pending {
        std::filesystem::path target;
        std::filesystem::path temp;
    };
    void remove_temporaries(std::size_t from);
    Result<void> close_open(int error_number);
    void drop_aside();
    std::vector<Pending> pending_;
    int open_fd_ = -1;
    int aside_fd_ = -1;
    std::filesystem::path aside_path_;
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
