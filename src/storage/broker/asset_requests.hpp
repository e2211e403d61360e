// The asset requests the broker performs itself, with the open project's folder (absent
// while no project is open: "No active project", or an empty list for the trash) and what it
// keeps, which the removals of payloads ask.
#pragma once
#include <filesystem>
#include <optional>

#include "assets/download.hpp"
#include "broker/query.hpp"
#include "runtime/mpsc.hpp"

namespace removal {
class KeptIndex;
}

namespace broker::asset_requests {

using Project = std::optional<std::filesystem::path>;

Result<IdList> empty_trash(const Project& project, removal::KeptIndex* kept);
Result<types::AssetMetadata> run(const Project& project, query::RegisterAsset& q);
Result<types::AssetMetadata> run(const Project& project, query::SaveImageBinary& q);
Result<void> run(const Project& project, query::RenameAsset& q);
Result<assets::PayloadChange> run(const Project& project, query::ExternalizeAsset& q, removal::KeptIndex* kept);
Result<assets::PayloadChange> run(const Project& project, query::ReconnectAsset& q, removal::KeptIndex* kept);

// A file is imported at once. A web address is fetched by a task of its own, so the broker
// goes on serving requests meanwhile: the task takes the request's reply with it and queues
// a CommitDownloadedAsset through `self` when the body is on disk. Without `self` (the channel
// is closing) the download runs here.
Result<types::AssetMetadata> internalize(const Project& project, query::InternalizeAsset& q,
                                         std::optional<runtime::mpsc::Sender<Query>> self,
                                         const assets::DownloadOptions& downloads);

// Commits a finished download into the project it was started for and answers its requester.
Result<void> commit_download(const Project& project, query::CommitDownloadedAsset& q);

}  // namespace broker::asset_requests
