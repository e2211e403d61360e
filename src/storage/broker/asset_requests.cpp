/*
 * Performs the asset requests: each checks that a project is open and passes its fields to the
 * assets functions. internalize is the one with two stages, because a web download may outlast the
 * broker's current request. Its task fetches the body and queues a commit, which the broker later
 * runs through commit_download against the project open by then. The requester's reply sender
 * moves along from request to task to commit, so the stage that ends the work gives the answer.
 */
#include "broker/asset_requests.hpp"

#include <fmt/format.h>

#include "assets/records.hpp"
#include "broker/broker.hpp"
#include "runtime/task.hpp"

namespace broker::asset_requests {

using types::AssetMetadata;

Result<IdList> empty_trash(const Project& project, removal::KeptIndex* kept) {
    if (!project) return IdList{};
    return assets::empty_trash(*project, kept);
}

Result<AssetMetadata> run(const Project& project, query::RegisterAsset& q) {
    if (!project) return err(NO_ACTIVE_PROJECT);
    return assets::register_asset(*project, q.input, q.asset_type, q.title);
}

Result<AssetMetadata> run(const Project& project, query::SaveImageBinary& q) {
    if (!project) return err(NO_ACTIVE_PROJECT);
    return assets::save_image_binary(*project, q.data, q.extension);
}

Result<void> run(const Project& project, query::RenameAsset& q) {
    if (!project) return err(NO_ACTIVE_PROJECT);
    return assets::rename_asset(*project, q.asset_id, q.new_title);
}

// kept is handed on unchanged and may be null, as the broker has none to give when its sitter set
// has no slot.
Result<assets::PayloadChange> run(const Project& project, query::ExternalizeAsset& q, removal::KeptIndex* kept) {
    if (!project) return err(NO_ACTIVE_PROJECT);
    return assets::externalize_asset(*project, q.asset_id, q.target_path, q.remove_original, kept);
}

Result<assets::PayloadChange> run(const Project& project, query::ReconnectAsset& q, removal::KeptIndex* kept) {
    if (!project) return err(NO_ACTIVE_PROJECT);
    return assets::reconnect_asset(*project, q.asset_id, q.input, q.remove_previous_resource, kept);
}

Result<AssetMetadata> internalize(const Project& project, query::InternalizeAsset& q,
                                  std::optional<runtime::mpsc::Sender<Query>> self,
                                  const assets::DownloadOptions& downloads) {
    if (!project) return err(NO_ACTIVE_PROJECT);
    auto begun = assets::begin_internalize(*project, q.asset_id);
    if (!begun) return std::unexpected(begun.error());
    // A record here means the import is already complete; the other alternative is a web import
    // still to be fetched.
    if (auto* record = std::get_if<AssetMetadata>(&*begun)) return std::move(*record);
    assets::WebImport import = std::get<assets::WebImport>(std::move(*begun));
    if (!self) {
        if (auto fetched = assets::download_https(import.project, import.url, import.temp_file, downloads); !fetched) {
            // Every path that gives up after begin_internalize has asked for a download ends the
            // import this way.
            assets::abandon_web_import(import);
            return std::unexpected(fetched.error());
        }
        return assets::finish_web_import(*project, import);
    }

    // The task outlives this call, so it holds copies of the project path and the download options
    // instead of references into the broker. Moving q.reply out leaves the broker's own send for
    // this request without a receiver, so the error returned below reaches nobody.
    runtime::spawn([self = std::move(*self), folder = *project, import = std::move(import), downloads,
                    requester = std::move(q.reply)]() mutable {
        if (auto fetched = assets::download_https(import.project, import.url, import.temp_file, downloads); !fetched) {
            assets::abandon_web_import(import);
            (void)requester.send(std::unexpected(fetched.error()));
            return;
        }
        query::CommitDownloadedAsset commit;
        commit.project = std::move(folder);
        // Copied, not moved: the import is still needed below if the commit cannot be queued.
        commit.import = import;
        commit.requester = std::move(requester);
        // A broker that is gone drops the commit, and with it the reply ("channel closed").
        if (!self.send(Query(std::move(commit)))) assets::abandon_web_import(import);
    }).detach();
    // Never delivered: the reply went with the download.
    return err("The download answers this request");
}

Result<void> commit_download(const Project& project, query::CommitDownloadedAsset& q) {
    Result<AssetMetadata> answer = [&]() -> Result<AssetMetadata> {
        // With no project open this differs too, so the dereference below has a value. The test
        // compares paths only: a project closed and reopened from the same folder in the meantime
        // still gets its asset.
        if (project != q.project) {
            assets::abandon_web_import(q.import);
            return err(
                fmt::format("The project was closed before the download of asset {} finished", q.import.asset_id));
        }
        return assets::finish_web_import(*project, q.import);
    }();
    (void)q.requester.send(std::move(answer));
    // The outcome has gone to the original requester; this result only answers the commit request
    // itself.
    return {};
}

}  // namespace broker::asset_requests
