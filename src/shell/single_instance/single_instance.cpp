/*
 * Lets one process per key own an instance and has later launches pass their arguments to it.
 * claim tries a file lock: the winner binds a Unix socket beside it and gets an Instance, while a
 * loser connects to that socket, sends its launch as JSON and waits for a short confirmation. The
 * lock alone decides who owns the instance; the socket only carries messages and may be absent or
 * stale for a moment, which claim bridges by trying both again. Once serve is called, a thread
 * answers connections until the Instance is destroyed.
 */
#include "single_instance/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"

namespace single_instance {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a launch tries to reach the running instance, and how long either side waits
// for the other's bytes.
constexpr auto HAND_OVER_LIMIT = 5s;
// Covers a whole exchange, not a single read: each side turns it into one deadline before its
// first byte.
constexpr int IO_TIMEOUT_MS = 3000;
// A launch's message is a few arguments; anything far larger is not one of ours.
constexpr std::size_t MESSAGE_LIMIT = 1 << 20;
constexpr const char* ACK = "ok\n";

// Puts the system's last error into the text, so call it straight after the call that failed,
// before another one can change that error.
std::string failure(std::string_view what, const std::filesystem::path& path) {
    return fmt::format("{} {}: {}", what, path.string(), util::last_os_error_text());
}

// A folder of ours with mode 0700, made when missing.
Result<void> private_folder(const std::filesystem::path& folder) {
    // An existing folder is fine at this point; the checks below decide whether it will do. They
    // use lstat so that a symbolic link is judged as a link, and refused, instead of being
    // followed to its target.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return err(failure("cannot create", folder));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return err(failure("cannot inspect", folder));
    if (!S_ISDIR(st.st_mode)) return err(fmt::format("{} is not a folder", folder.string()));
    if (st.st_uid != ::geteuid()) return err(fmt::format("{} belongs to another user", folder.string()));
    // An existing folder with mode 0755, say, is narrowed to 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return err(failure("cannot make private", folder));
    return {};
}

// The variable comes from the environment, so it counts only when it names an absolute, existing
// folder owned by this user; otherwise runtime_folder falls back to the temporary root.
bool usable_xdg_runtime_dir(const std::filesystem::path& dir) {
    if (!dir.is_absolute()) return false;
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The kernel supplies these credentials, not the peer's message. Both sides ask: the launch before
// it sends anything, the instance before it reads.
bool peer_is_us(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == ::geteuid();
}

// Waits until the descriptor is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Worked out anew on each turn, so interrupting signals cannot stretch the wait. Less than
        // a whole millisecond rounds down to 0 and counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        // A hang-up or socket error also counts as ready; the send or recv that follows then
        // reports it.
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

bool write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        if (!wait_ready(fd, POLLOUT, deadline)) return false;
        // Without MSG_NOSIGNAL, a peer that has gone away would raise SIGPIPE, whose default
        // action ends the process; this way send just fails.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // send may take only part of the bytes; the rest goes out on the next turn.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads until the peer closes its side; fails on timeout or when the limit is passed.
std::optional<std::string> read_all(int fd, Clock::time_point deadline, std::size_t limit) {
    std::string text;
    char buffer[4096];
    for (;;) {
        if (!wait_ready(fd, POLLIN, deadline)) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // The only successful end. The sender therefore has to shut down its writing side, or this
        // waits until the deadline and fails.
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked after appending, so the text can outgrow the limit by at most one buffer before
        // it is given up.
        if (text.size() > limit) return std::nullopt;
    }
}

// The socket's path in the folder, or, when that is too long for an address (a deep runtime
// folder), the same file reached through the folder's descriptor.
Result<sockaddr_un> socket_address(const std::filesystem::path& folder, int folder_fd, const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string text = (folder / name).native();
    // With descriptor 5 and a 16-digit key plus ".sock", this comes to 37 characters however deep
    // the folder is. The path works only while folder_fd stays open in this process.
    if (text.size() >= sizeof address.sun_path) text = fmt::format("/proc/self/fd/{}/{}", folder_fd, name);
    if (text.size() >= sizeof address.sun_path) return err(fmt::format("the socket name {} is too long", name));
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

std::string encode(const Launch& launch) {
    json::Value message{{"args", launch.args}, {"cwd", launch.cwd}};
    return json::to_compact(message);
}

// Strict about the two members it needs: a single argument that is not a string rejects the whole
// message, so a launch is never passed on in part. An empty argument list is accepted.
std::optional<Launch> decode(const std::string& text) {
    const auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json::Value& message = *parsed;
    const auto args = message.find("args");
    const auto cwd = message.find("cwd");
    if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string()) return std::nullopt;
    Launch launch;
    for (const auto& arg : *args) {
        if (!arg.is_string()) return std::nullopt;
        launch.args.push_back(arg.get<std::string>());
    }
    launch.cwd = cwd->get<std::string>();
    return launch;
}

// claim tries again only after not_listening; unreachable and refused end it with an error and
// come with a reason in why.
enum class Attempt { handed_over, not_listening, unreachable, refused };

// One try at handing the launch over through the socket.
Attempt hand_over(const sockaddr_un& address, const Launch& launch, std::string& why) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = "cannot create a socket: " + util::last_os_error_text();
        return Attempt::unreachable;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No socket yet (the instance is starting) or a stale one (it is ending).
        if (errno == ENOENT || errno == ECONNREFUSED) return Attempt::not_listening;
        why = "cannot reach the launch that holds the lock: " + util::last_os_error_text();
        return Attempt::unreachable;
    }
    // Comes before the write, so that arguments and working folder are not sent to another user's
    // process.
    if (!peer_is_us(fd)) {
        why = "the running instance belongs to another user";
        return Attempt::refused;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(IO_TIMEOUT_MS);
    // The shutdown marks the end of the message, which has no length or terminator of its own, and
    // leaves the reading side open for the reply.
    if (!write_all(fd, encode(launch), deadline) || ::shutdown(fd, SHUT_WR) != 0) {
        why = "the running instance did not take the arguments";
        return Attempt::refused;
    }
    const auto reply = read_all(fd, deadline, 16);
    if (!reply || *reply != ACK) {
        why = "the running instance did not confirm the hand-over";
        return Attempt::refused;
    }
    return Attempt::handed_over;
}

}  // namespace

// For user 1000 this gives /run/user/1000/ostrel-vivividi when XDG_RUNTIME_DIR is /run/user/1000,
// or /tmp/ostrel-vivividi-1000 when it is unusable and temp_root is /tmp. The user's number keeps
// users apart in a shared temporary folder.
Result<std::filesystem::path> runtime_folder(const std::filesystem::path& temp_root) {
    std::filesystem::path folder;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && usable_xdg_runtime_dir(xdg))
        folder = std::filesystem::path(xdg) / "ostrel-vivividi";
    else
        folder = temp_root / fmt::format("ostrel-vivividi-{}", ::geteuid());
    if (auto made = private_folder(folder); !made) return std::unexpected(made.error());
    return folder;
}

// The path is made absolute and its links resolved first, so that different spellings of one
// folder give one key; two keys would mean two locks and two instances. The weak form also accepts
// a folder that does not exist yet.
std::string instance_key(const std::filesystem::path& data_dir) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(data_dir, ec), ec);
    if (ec) absolute = data_dir.lexically_normal();
    // FNV-1a: short, stable across builds, enough to tell data folders apart.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // Unsigned bytes matter: where char is signed, a byte above 127 would be sign-extended and
    // alter the upper bits of the hash too.
    for (unsigned char c : absolute.native()) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return fmt::format("{:016x}", hash);
}

// Exists only once serve has set up its pipe. The thread waits on wake_read, and a byte written to
// wake_write stops it.
struct Instance::Server {
    int wake_read = -1;
    int wake_write = -1;
    std::thread thread;
};

Instance::Instance(util::FileDescriptor folder, util::FileDescriptor lock, util::FileDescriptor listener,
                   std::string socket_name)
    : folder_fd_(std::move(folder)),
      lock_fd_(std::move(lock)),
      listen_fd_(std::move(listener)),
      socket_name_(std::move(socket_name)) {}

// Stops the thread before anything it uses goes away. The lock descriptor, a member, closes only
// after this body, so the lock outlives the socket file. Joining waits for a launch being
// answered, so the handler must not destroy the Instance: the thread would wait for itself.
Instance::~Instance() {
    if (server_) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t n = ::write(server_->wake_write, &stop, 1);
        server_->thread.join();
        ::close(server_->wake_read);
        ::close(server_->wake_write);
    }
    // The socket goes first: a launch that finds no socket while the lock is still held
    // waits, and then takes the lock itself.
    ::unlinkat(folder_fd_.get(), socket_name_.c_str(), 0);
}

namespace {

// Serves one connection from accept to close, on the server thread. A stranger, a timeout or a
// malformed message gets no reply, which the launch at the other end reports as an unconfirmed
// hand-over.
void answer_launch(int listen_fd, const LaunchHandler& handler) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    const auto deadline = Clock::now() + std::chrono::milliseconds(IO_TIMEOUT_MS);
    if (peer_is_us(fd)) {
        if (auto text = read_all(fd, deadline, MESSAGE_LIMIT)) {
            if (auto launch = decode(*text)) {
                // Runs before the confirmation, so "ok" means the handler has returned. The launch
                // is waiting meanwhile under its own limit of 3 seconds, so the handler should be
                // quick.
                handler(std::move(*launch));
                write_all(fd, ACK, deadline);
            }
        }
    }
    ::close(fd);
}

}  // namespace

// A second call does nothing and its handler is dropped. The handler runs on the new thread, not
// the caller's, one launch at a time.
void Instance::serve(LaunchHandler handler) {
    if (server_) return;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    server_ = std::make_unique<Server>();
    server_->wake_read = pipe_fds[0];
    server_->wake_write = pipe_fds[1];
    // Captures plain descriptor numbers, which stay valid because the destructor joins the thread
    // before they are closed.
    server_->thread = std::thread([listen_fd = listen_fd_.get(), wake = pipe_fds[0], handler = std::move(handler)] {
        for (;;) {
            pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at first, so a stop request wins over a connection that is waiting too.
            if (fds[1].revents != 0) return;
            if (fds[0].revents & POLLIN) answer_launch(listen_fd, handler);
        }
    });
}

std::expected<Claim, ClaimError> claim(const std::filesystem::path& folder, const std::string& key,
                                       const Launch& launch) {
    using Kind = ClaimError::Kind;
    const auto fail = [](Kind kind, std::string why) { return std::unexpected(ClaimError{kind, std::move(why)}); };
    // Lock and socket are opened, changed and removed relative to this descriptor, so those steps
    // keep to the same folder even if its path is renamed meanwhile.
    util::FileDescriptor folder_fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.valid()) return fail(Kind::Unusable, failure("cannot open", folder));
    const std::string lock_name = key + ".lock";
    const std::string socket_name = key + ".sock";
    auto address = socket_address(folder, folder_fd.get(), socket_name);
    if (!address) return fail(Kind::Unusable, address.error());

    // The lock file is left in place for good: were it removed, a second process could create and
    // lock a new file of the same name while the old one was still held. O_CLOEXEC keeps programs
    // started later from inheriting the lock.
    util::FileDescriptor lock_fd(
        ::openat(folder_fd.get(), lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock_fd.valid()) return fail(Kind::Unusable, failure("cannot open", folder / lock_name));

    const auto deadline = Clock::now() + HAND_OVER_LIMIT;
    for (;;) {
        // The kernel drops the lock when its holder dies, so a crash leaves none behind. Not
        // blocking lets a loser go on to the hand-over.
        if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) == 0) {
            // Ours: a socket left by an instance that died is stale.
            ::unlinkat(folder_fd.get(), socket_name.c_str(), 0);
            util::FileDescriptor listen_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            // The mode is set between bind and listen, so no launch can connect before it is in
            // place. One that tries in between is refused by the kernel and comes back as
            // not_listening. After listen, launches queue until serve accepts them.
            if (!listen_fd.valid() ||
                ::bind(listen_fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
                ::fchmodat(folder_fd.get(), socket_name.c_str(), 0600, 0) != 0 || ::listen(listen_fd.get(), 8) != 0)
                return fail(Kind::Unusable, failure("cannot listen on", folder / socket_name));
            return Claim(std::make_unique<Instance>(std::move(folder_fd), std::move(lock_fd), std::move(listen_fd),
                                                    socket_name));
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fail(Kind::Unusable, failure("cannot lock", folder / lock_name));
        std::string why;
        switch (hand_over(*address, launch, why)) {
            case Attempt::handed_over: return Claim(HandedOver{});
            case Attempt::unreachable: return fail(Kind::Unanswered, std::move(why));
            case Attempt::refused: return fail(Kind::Refused, std::move(why));
            case Attempt::not_listening: break;
        }
        // With 50 ms between tries, this allows about a hundred. Each turn starts with the lock
        // again, so a launch that finds the old instance ending takes its place.
        if (Clock::now() >= deadline)
            return fail(Kind::Unanswered,
                        "the launch that holds " + (folder / lock_name).string() + " does not answer");
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace single_instance
