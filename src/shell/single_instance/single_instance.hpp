// One running instance per user and data folder, without D-Bus. The first launch holds an
// exclusive lock on "<key>.lock" and listens on the Unix socket "<key>.sock", both in a
// private runtime folder (mode 0700). A later launch finds the lock taken, connects, hands
// over its argument list and working directory, waits for the running instance to confirm,
// and ends. Connections from another user are refused (SO_PEERCRED), in both directions.
// The socket is reached through the folder's descriptor, so a folder of any length serves.
#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "util/file_descriptor.hpp"
#include "util/result.hpp"

namespace single_instance {

// What a launch hands over: its arguments as it received them (program first) and its
// working directory.
struct Launch {
    std::vector<std::string> args;
    std::string cwd;
    bool operator==(const Launch&) const = default;
};

using LaunchHandler = std::function<void(Launch)>;

// Where the folder goes without a runtime folder: the same for every launch of a user,
// whatever TMPDIR says.
inline constexpr const char* SHARED_TEMP_ROOT = "/tmp";

// The folder for the lock and the socket: "ostrel-vivividi" inside $XDG_RUNTIME_DIR when that
// is an absolute folder of ours, else "ostrel-vivividi-<uid>" inside `temp_root`. Created
// with mode 0700; an existing one must be a real folder of this user (a symbolic link, or
// a folder of someone else, is refused) and is narrowed to 0700.
Result<std::filesystem::path> runtime_folder(const std::filesystem::path& temp_root);

// The name that ties the instance to its data folder, so that runs with their own data
// folder (tests, scripted runs) never meet the user's instance.
std::string instance_key(const std::filesystem::path& data_dir);

// The running instance: holds the lock and the socket until it is destroyed.
class Instance {
public:
    Instance(util::FileDescriptor folder, util::FileDescriptor lock, util::FileDescriptor listener,
             std::string socket_name);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Starts answering later launches on a thread of its own; each launch that arrives is
    // passed to the handler on that thread. Called at most once.
    void serve(LaunchHandler handler);

private:
    struct Server;
    // Closed in reverse order, after the socket has gone from the folder.
    util::FileDescriptor folder_fd_;
    util::FileDescriptor lock_fd_;
    util::FileDescriptor listen_fd_;
    std::string socket_name_;
    std::unique_ptr<Server> server_;
};

// The launch was handed to the instance that runs already.
struct HandedOver {};

using Claim = std::variant<std::unique_ptr<Instance>, HandedOver>;

// Why a launch neither became the instance nor handed over.
struct ClaimError {
    enum class Kind {
        Unusable,    // the folder, the lock or the socket cannot be used: no instance was met
        Unanswered,  // another launch holds the lock but never answered on the socket
        Refused,     // the running instance answered but did not take the launch
    };
    Kind kind;
    std::string why;
};

// Becomes the running instance, or hands the launch to the one that runs.
std::expected<Claim, ClaimError> claim(const std::filesystem::path& folder, const std::string& key,
                                       const Launch& launch);

}  // namespace single_instance
