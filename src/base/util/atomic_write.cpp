#include "util/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "util/copy_file.hpp"
#include "util/cpus.hpp"
#include "util/os_error.hpp"
#include "util/start_threads.hpp"
#include "util/uuid.hpp"

namespace util {
namespace {

std::mutex fault_mutex;
WriteFaultScope::Decide fault;  // empty outside tests

std::optional<int> injected(WriteStep step, const std::filesystem::path& target) {
    std::lock_guard lock(fault_mutex);
    if (!fault) return std::nullopt;
    return fault(step, target);
}

int fsync_retrying(int fd) {
    int result;
    do result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    return result;
}

// Syncs the open file or folder: 0, or the errno of the failure. Some file systems cannot sync
// a folder at all; that is no failure.
int sync_fd(int fd) {
    if (fsync_retrying(fd) != 0 && errno != EINVAL && errno != ENOTSUP) return errno;
    return 0;
}

// Opens the file or folder and syncs it: 0, or the errno of the failure.
int sync_path(const std::filesystem::path& path, int flags) {
    FileDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (!fd.valid()) return errno;
    return sync_fd(fd.get());
}

// Syncs the entry `name` of the open folder, never through a link.
int sync_entry(int folder, const std::string& name) {
    FileDescriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return errno;
    return sync_fd(fd.get());
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
    auto folder = file.parent_path();
    return folder.empty() ? "." : folder;
}

// The calling thread's clock, its time on a CPU and its time runnable but waiting for one (none
// where the scheduler keeps no such count), in seconds. The rest of the time passed it was
// blocked.
struct ThreadTimes {
    double wall = 0;
    double cpu = 0;
    double queued = 0;
};

ThreadTimes thread_times() {
    auto seconds_on = [](clockid_t clock) {
        timespec now{};
        ::clock_gettime(clock, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    };
    ThreadTimes times{seconds_on(CLOCK_MONOTONIC), seconds_on(CLOCK_THREAD_CPUTIME_ID), 0};
    // "<ns on a CPU> <ns waiting for one> <time slices>"
    if (FileDescriptor fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)); fd.valid()) {
        char text[96]{};
        unsigned long long waiting = 0;
        if (::read(fd.get(), text, sizeof text - 1) > 0 && std::sscanf(text, "%*s %llu", &waiting) == 1)
            times.queued = static_cast<double>(waiting) * 1e-9;
    }
    return times;
}

// Syncs waiting together share the disk's cache flushes, so a batch of many files (an import's
// hundreds of nodes) whose syncs wait long on the disk is made durable sooner by a few at once
// than one by one. Where a sync hardly waits (a quick disk) the threads only cost CPU: each
// started is a stack mapped and unmapped, and syncs at once contend in the file system for the
// blocks their files share, the more the more threads sync. A sync kept from a CPU on a busy
// machine gains nothing from more threads but a larger share of the CPUs others use. So the
// caller syncs the first few files alone, and helpers join only where those syncs were each
// blocked for long (neither running nor waiting for a CPU), and long beside the CPU they took:
// two for each CPU of the process's that nothing else is using, at most 4, past which the CPU
// they cost grows faster than the time they save.
constexpr std::size_t SAMPLED_SYNCS = 8;
constexpr double BLOCKED_SECONDS_FOR_HELPERS = 200e-6;
constexpr double BLOCKED_PER_CPU_FOR_HELPERS = 4;
constexpr std::size_t SYNC_THREADS_PER_IDLE_CPU = 2;
constexpr std::size_t MOST_SYNC_THREADS = 4;

// Runs `sync(i)` for every i below `count`; answers the lowest i that failed and its failure, so
// the error does not depend on the threads' timing.
template <class Sync>
std::optional<std::pair<std::size_t, int>> sync_all(std::size_t count, Sync sync) {
    std::vector<int> errors(count, 0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) errors[i] = sync(i);
    };
    const ThreadTimes from = thread_times();
    for (; next < std::min(count, SAMPLED_SYNCS); ++next) errors[next] = sync(next);
    if (next < count) {
        const ThreadTimes to = thread_times();
        const double cpu = to.cpu - from.cpu;
        const double blocked = (to.wall - from.wall) - cpu - (to.queued - from.queued);
        std::size_t helpers = 0;
        if (blocked > BLOCKED_SECONDS_FOR_HELPERS * static_cast<double>(next) &&
            blocked > BLOCKED_PER_CPU_FOR_HELPERS * cpu)
            helpers = std::min({count - next, MOST_SYNC_THREADS, SYNC_THREADS_PER_IDLE_CPU * util::idle_cpus()}) - 1;
        // Where fewer threads start, those running (this one at least) do the rest.
        auto threads = util::start_threads(helpers, [&](std::size_t) { work(); });
        work();
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (errors[i] != 0) return std::pair{i, errors[i]};
    }
    return std::nullopt;
}

}  // namespace

Result<FileInFolder> in_named_folder(const std::filesystem::path& target) {
    FileDescriptor folder(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return err(os_error_text(errno));
    return FileInFolder{std::make_shared<const FileDescriptor>(std::move(folder)), target.filename().string(), target};
}

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    AtomicWriteBatch batch;
    if (auto added = batch.add(target, bytes); !added) return added;
    return batch.commit();
}

Result<void> write_file_atomic(const FileInFolder& target, std::string_view bytes) {
    AtomicWriteBatch batch;
    if (auto added = batch.add(target, bytes); !added) return added;
    return batch.commit();
}

AtomicWriteBatch::~AtomicWriteBatch() {
    if (open_fd_ >= 0) ::close(open_fd_);
    drop_asides();
    remove_temporaries(0);
}

void AtomicWriteBatch::remove_temporaries(std::size_t from) {
    for (std::size_t i = from; i < pending_.size(); ++i)
        ::unlinkat(pending_[i].target.folder->get(), pending_[i].temp.c_str(), 0);
    pending_.resize(std::min(from, pending_.size()));
}

Result<void> AtomicWriteBatch::close_open(int error_number) {
    if (open_fd_ >= 0) ::close(std::exchange(open_fd_, -1));
    drop_asides();
    return err(os_error_text(error_number));
}

Result<void> AtomicWriteBatch::fail_open(const std::filesystem::path& concerned, int error_number) {
    failed_ = concerned;
    return close_open(error_number);
}

const std::filesystem::path& AtomicWriteBatch::open_or(const std::filesystem::path& beside) const {
    return open_fd_ >= 0 && !pending_.empty() ? pending_.back().target.path : beside;
}

void AtomicWriteBatch::drop_aside(Aside& aside) {
    if (aside.fd < 0) return;
    ::close(std::exchange(aside.fd, -1));
    ::unlinkat(aside.beside.folder->get(), aside.temp.c_str(), 0);
}

void AtomicWriteBatch::drop_asides() {
    for (auto& aside : asides_) drop_aside(aside);
}

Result<FileInFolder> AtomicWriteBatch::named(const std::filesystem::path& target) {
    // Files of one folder come one after another (an import's nodes): its handle is shared.
    if (!pending_.empty() && folder_of(pending_.back().target.path) == folder_of(target))
        return FileInFolder{pending_.back().target.folder, target.filename().string(), target};
    return in_named_folder(target);
}

Result<void> AtomicWriteBatch::add(const std::filesystem::path& target, std::string_view bytes) {
    auto in_folder = named(target);
    if (!in_folder) {
        failed_ = target;
        return std::unexpected(in_folder.error());
    }
    return add(*in_folder, bytes);
}

Result<void> AtomicWriteBatch::add(const FileInFolder& target, std::string_view bytes) {
    if (auto begun = begin(target); !begun) return begun;
    if (auto written = append(bytes); !written) return written;
    return end();
}

namespace {

// Hidden, unique, and in the same folder so the rename stays on one file system (and a sweep
// of stale temporaries finds it). The name is cut so a long target name still leaves room for
// the suffix.
std::string temporary_for(const std::string& name) {
    return fmt::format(".{}.{}.tmp", name.substr(0, 160), new_uuid_v7_text().substr(24));
}

}  // namespace

Result<void> AtomicWriteBatch::begin(const std::filesystem::path& target) {
    auto in_folder = named(target);
    if (!in_folder) {
        failed_ = target;
        return std::unexpected(in_folder.error());
    }
    return begin(*in_folder);
}

Result<void> AtomicWriteBatch::begin(const FileInFolder& target) {
    auto temp = temporary_for(target.name);
    auto failure = [&](int error_number) {
        failed_ = target.path;
        return err(os_error_text(error_number));
    };
    if (auto e = injected(WriteStep::create_temp, target.path)) return failure(*e);
    const int folder = target.folder->get();
    int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return failure(errno);
    // Removed with the batch's other temporaries unless renamed.
    pending_.push_back({target, std::move(temp)});
    open_fd_ = fd;

    struct stat existing {};
    if (::fstatat(folder, target.name.c_str(), &existing, 0) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
    return {};
}

Result<void> AtomicWriteBatch::append(std::string_view bytes) {
    if (auto e = injected(WriteStep::write, pending_.back().target.path)) {
        write_all(open_fd_, bytes.data(), bytes.size() / 2);  // leave a torn temporary behind
        return fail_open(pending_.back().target.path, *e);
    }
    if (write_all(open_fd_, bytes.data(), bytes.size()) != 0) return fail_open(pending_.back().target.path, errno);
    return {};
}

Result<void> AtomicWriteBatch::end() {
    // Starts the write-back now, so the commit's sync mostly finds it done; only a hint.
    ::sync_file_range(open_fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(std::exchange(open_fd_, -1)) != 0) return fail_open(pending_.back().target.path, errno);
    return {};
}

Result<std::size_t> AtomicWriteBatch::begin_aside(const std::filesystem::path& beside) {
    auto in_folder = named(beside);
    if (!in_folder) {
        (void)fail_open(open_or(beside), 0);
        return err(in_folder.error());
    }
    return begin_aside(*in_folder);
}

Result<std::size_t> AtomicWriteBatch::begin_aside(const FileInFolder& beside) {
    auto temp = temporary_for(beside.name);
    if (auto e = injected(WriteStep::create_temp, beside.path)) return err(fail_open(open_or(beside.path), *e).error());
    int fd = ::openat(beside.folder->get(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return err(fail_open(open_or(beside.path), errno).error());
    auto free = std::find_if(asides_.begin(), asides_.end(), [](const Aside& aside) { return aside.fd < 0; });
    if (free == asides_.end()) free = asides_.insert(free, Aside{});
    *free = Aside{fd, beside, std::move(temp)};
    return static_cast<std::size_t>(free - asides_.begin());
}

Result<void> AtomicWriteBatch::append_aside(std::size_t aside, std::string_view bytes) {
    auto& lot = asides_[aside];
    if (auto e = injected(WriteStep::write, lot.beside.path)) return fail_open(open_or(lot.beside.path), *e);
    if (write_all(lot.fd, bytes.data(), bytes.size()) != 0) return fail_open(open_or(lot.beside.path), errno);
    return {};
}

Result<void> AtomicWriteBatch::drain_aside(std::size_t aside,
                                           const std::function<Result<void>(std::string_view)>& into) {
    const int fd = asides_[aside].fd;
    const std::filesystem::path beside = asides_[aside].beside.path;
    if (::lseek(fd, 0, SEEK_SET) != 0) return fail_open(open_or(beside), errno);
    // Large enough that freeing each piece's room costs little beside copying it, small enough
    // that the room held twice stays a sliver of any long lot.
    std::vector<char> piece(256 * 1024);
    off_t copied = 0;
    while (true) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_open(open_or(beside), errno);
        }
        if (n == 0) break;
        if (auto handed = into(std::string_view(piece.data(), static_cast<std::size_t>(n))); !handed) {
            drop_asides();
            return handed;
        }
        // The piece's room is freed at once, so moving a lot needs about no room more than its
        // own. A file system that cannot free part of a file frees it all at the end.
        (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, copied, n);
        copied += n;
    }
    drop_aside(asides_[aside]);
    return {};
}

std::vector<std::pair<std::filesystem::path, struct stat>> AtomicWriteBatch::temporaries() const {
    std::vector<std::pair<std::filesystem::path, struct stat>> out;
    for (const auto& [target, temp] : pending_) {
        struct stat status {};
        if (::fstatat(target.folder->get(), temp.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            out.emplace_back(target.path, status);
    }
    return out;
}

Result<void> AtomicWriteBatch::commit() {
    auto fail_from = [this](std::size_t first_unrenamed, std::size_t concerned, int error_number) {
        failed_ = pending_[concerned].target.path;
        remove_temporaries(first_unrenamed);
        return err(os_error_text(error_number));
    };
    if (auto failed = sync_all(pending_.size(), [this](std::size_t i) {
            if (auto e = injected(WriteStep::sync_file, pending_[i].target.path)) return *e;
            return sync_entry(pending_[i].target.folder->get(), pending_[i].temp);
        })) {
        return fail_from(0, failed->first, failed->second);
    }

    // The folders, known by what they are, in the order their first file comes, each with that
    // file for the seam.
    struct Folder {
        std::pair<dev_t, ino_t> identity;
        int fd;
        std::filesystem::path first_target;
    };
    std::vector<Folder> folders;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const auto& [target, temp] = pending_[i];
        const int folder = target.folder->get();
        if (auto e = injected(WriteStep::rename, target.path)) return fail_from(i, i, *e);
        if (::renameat(folder, temp.c_str(), folder, target.name.c_str()) != 0) return fail_from(i, i, errno);
        struct stat status {};
        ::fstat(folder, &status);
        const std::pair identity{status.st_dev, status.st_ino};
        if (std::none_of(folders.begin(), folders.end(), [&](const Folder& f) { return f.identity == identity; }))
            folders.push_back({identity, folder, target.path});
    }

    // The new bytes are in place; only their durability across a power loss is in question.
    for (const auto& folder : folders) {
        if (auto e = injected(WriteStep::sync_folder, folder.first_target)) {
            failed_ = folder.first_target;
            pending_.clear();
            return err(os_error_text(*e));
        }
    }
    auto failed = sync_all(folders.size(), [&](std::size_t i) { return sync_fd(folders[i].fd); });
    pending_.clear();
    if (failed) {
        failed_ = folders[failed->first].first_target;
        return err(os_error_text(failed->second));
    }
    return {};
}

Result<void> sync_file_and_folder(const std::filesystem::path& file) {
    if (auto e = injected(WriteStep::sync_placed, file)) return err(os_error_text(*e));
    for (const auto& [path, flags] : {std::pair{file, O_RDONLY}, std::pair{folder_of(file), O_RDONLY | O_DIRECTORY}}) {
        if (int error_number = sync_path(path, flags)) return err(os_error_text(error_number));
    }
    return {};
}

WriteFaultScope::WriteFaultScope(Decide decide) {
    std::lock_guard lock(fault_mutex);
    fault = std::move(decide);
}

WriteFaultScope::WriteFaultScope(WriteStep step, int error_number)
    : WriteFaultScope([step, error_number](WriteStep at, const std::filesystem::path&) -> std::optional<int> {
          if (at == step) return error_number;
          return std::nullopt;
      }) {}

WriteFaultScope::~WriteFaultScope() {
    std::lock_guard lock(fault_mutex);
    fault = nullptr;
}

}  // namespace util
