/*
 * Builds an in-memory image record from the caller's id, path and source; everything else is
 * fixed, so equal arguments give equal records. Records start untrashed, and writing them to disk
 * is the caller's step.
 */
#include "project_fixture.hpp"

namespace assets_test {

builtin::project::types::AssetMetadata image_record(const std::string& id, const std::string& path,
                                                    const std::string& source) {
    builtin::project::types::AssetMetadata record;
    record.id = id;
    record.asset_type = "image";
    record.source = source;
    record.path = path;
    record.title = "Cover";
    record.is_trashed = false;
    record.kind = builtin::project::types::AssetKind::Blob;
    record.created_at = "2025-01-01T00:00:00+09:00";
    record.updated_at = "2025-01-01T00:00:00+09:00";
    return record;
}

}  // namespace assets_test
