// The storage broker: one task owns the open project's folder and its storage back-ends and
// performs the requests of its bounded channel one at a time, answering each exactly once.
// Every project file the GUI touches goes through it, so requests never interleave.
//
//   auto [state, broker] = broker::ZarnBroker::start();      // channel of 100, null back-ends
//   runtime::spawn([b = std::move(broker)]() mutable { std::move(b).run(); });
//   auto node = broker::send_and_await(state, broker::query::LoadNode{{}, id});
#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "assets/download.hpp"
#include "broker/query.hpp"
#include "export/bind_walk.hpp"
#include "runtime/mpsc.hpp"
#include "sitter/sitters.hpp"

namespace broker {

inline constexpr std::size_t REQUEST_CAPACITY = 100;
inline constexpr const char* CHANNEL_CLOSED = "channel closed";
inline constexpr const char* NO_ACTIVE_PROJECT = "No active project";

// The managed sending end of the request channel; cheap to copy.
struct BrokerState {
    runtime::mpsc::Sender<Query> sender;
};

// Sends the request and waits for its answer: "channel closed" when the broker is gone or
// drops the reply unanswered. A full queue makes the send wait for room.
template <class Q>
Result<typename Q::Value> send_and_await(const BrokerState& state, Q request) {
    auto [reply_tx, reply_rx] = runtime::oneshot<Result<typename Q::Value>>();
    request.reply = std::move(reply_tx);
    auto sender = state.sender;
    if (!sender.send(Query(std::move(request)))) return err(CHANNEL_CLOSED);
    auto answer = reply_rx.recv();
    if (!answer) return err(CHANNEL_CLOSED);
    return std::move(*answer);
}

// Waits up to `limit` until the broker has served every request queued before this call;
// false at the limit or when the broker is gone.
bool wait_for_queued_requests(const BrokerState& state, std::chrono::milliseconds limit);

class ZarnBroker : public BindTraversal {
public:
    ZarnBroker(sitter::SitterSet sitters, runtime::mpsc::Receiver<Query> receiver)
        : sitters_(std::move(sitters)), receiver_(std::move(receiver)) {}

    // A channel of REQUEST_CAPACITY and a broker over the null back-ends.
    static std::pair<BrokerState, ZarnBroker> start();

    // Serves requests until the channel is closed and drained.
    void run() &&;

    // How web assets are downloaded (time limit, size cap; tests add their own certificate).
    void set_download_options(assets::DownloadOptions options) { downloads_ = std::move(options); }

    static sitter::SitterSet build_null_sitters();
    static sitter::SitterSet build_local_sitters(const std::filesystem::path& path,
                                                 sitter::KeptLearning learning = sitter::KeptLearning::AtFirstRemoval);
    // Makes the project folder and its "nodes", "binds", "AssetMetadata", "resources".
    static Result<void> create_project_dirs(const std::filesystem::path& path);

private:
    struct Handler;

    sitter::SitterSet sitters_;
    runtime::mpsc::Receiver<Query> receiver_;
    std::optional<std::filesystem::path> project_path_;
    assets::DownloadOptions downloads_;
};

}  // namespace broker
