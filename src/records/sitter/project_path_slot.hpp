// The open project's folder, shared by the three storage back-ends built together. It is
// filled (or left empty) when the set is built and never changed afterwards: switching
// projects builds a new set over a new slot, so readers never wait on a writer. Beside it, what
// the project keeps, which its removals ask: learnt by the first removal, or, for a project
// opened for the writer, ahead on a thread of its own (a set built for one operation does not
// read the whole project ahead for it).
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>

#include "removal/kept_index.hpp"

namespace sitter {

// When a set over a project learns what the project keeps, which its removals ask.
enum class KeptLearning { AtFirstRemoval, Ahead };

class ProjectPathSlot {
public:
    explicit ProjectPathSlot(std::optional<std::filesystem::path> path = std::nullopt,
                             KeptLearning learning = KeptLearning::AtFirstRemoval)
        : path_(std::move(path)), kept_(path_ ? std::make_shared<removal::KeptIndex>(*path_) : nullptr) {
        if (kept_ && learning == KeptLearning::Ahead) kept_->learn_in_background();
    }

    // Holds the read side for the whole back-end operation.
    class Reader {
    public:
        explicit Reader(const ProjectPathSlot& slot) : lock_(slot.mutex_), path_(slot.path_) {}
        const std::optional<std::filesystem::path>& path() const { return path_; }

    private:
        std::shared_lock<std::shared_mutex> lock_;
        const std::optional<std::filesystem::path>& path_;
    };

    Reader read() const { return Reader(*this); }

    // Followed once learnt; none without a project.
    removal::KeptIndex* kept() const { return kept_.get(); }

private:
    mutable std::shared_mutex mutex_;
    const std::optional<std::filesystem::path> path_;
    const std::shared_ptr<removal::KeptIndex> kept_;
};

using SharedSlot = std::shared_ptr<const ProjectPathSlot>;

}  // namespace sitter
