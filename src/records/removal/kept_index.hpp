// What an open project keeps, learnt once and then followed through what the system reports of
// its folders ("AssetMetadata", "nodes", "binds", "resources" and the project folder itself),
// whoever changes them: the broker's own writes and any other process alike. A removal then asks
// only what could keep its one file, instead of reading every record and bind again.
//
// Whatever the index cannot follow exactly sends the question to the whole project, as
// KeptEntries asks it: a record or bind that cannot be read, a record file that is a link (its
// content changes where nothing is watched), a record or bind file with other names (a hard link:
// written through another name, nothing watched reports it), a record or bind folder that is a
// link or a file, a folder made or moved inside the watched ones, changes the system lost, a file
// being removed that has other names, or a system that grants no watch. Each record and bind file
// read is watched itself too, so that a write or a new name reaching it through another name is
// reported; one the system refuses that watch has its link count and change time compared with
// those it had at each removal.
//
// A removal that reads the rest itself stamps the files it reads instead of watching each (the
// system grants watches one at a time, which costs more than the reading), and a thread of low
// priority watches them after it; each stamp is compared at every removal until its file is
// watched and found unchanged since it was read.
//
// A project opened for the writer learns it ahead, on a thread of its own at idle priority that
// holds nothing anyone else waits on and steps aside while a search runs, and leaves the files
// changed since the open (whose change is reported anyway) for the first removal. That removal
// takes the rest of the learning over, and the index let go gives it up without waiting for it.
#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "removal/removal.hpp"
#include "util/result.hpp"

namespace removal {

class KeptIndex : public std::enable_shared_from_this<KeptIndex> {
public:
    explicit KeptIndex(fs::path project);
    ~KeptIndex();
    KeptIndex(const KeptIndex&) = delete;
    KeptIndex& operator=(const KeptIndex&) = delete;

    // What keeps `found` (present, in this project), said and refused as keeper_of says it.
    Result<std::optional<std::string>> keeper(const Found& found);

    // What a payload change asks of the index brought up to date, held by the change until its
    // view goes; none when only the whole project tells.
    std::optional<Asked> ask(KeptEntries::Trashed trashed);

    // Waits until the files the index's learning read in a hurry are watched themselves, for a
    // caller that must know their changes are from then on reported rather than stamped.
    void wait_until_watched();

    // Starts learning the index ahead; where no thread can start, the first removal learns it.
    // An index held by a shared pointer is from then on the project's open one, which
    // of_open_project answers.
    void learn_in_background();

    // The index of a project opened for the writer at `project` (the same folder, however
    // named), kept alive while held: so that what runs beside the broker (the automatic exports)
    // asks what the broker asks. None when this process has none open there.
    static std::shared_ptr<KeptIndex> of_open_project(const fs::path& project);

private:
    struct Index;
    struct Learning;
    class View;
    // Brings the index up to date; false when only the whole project tells.
    bool current();
    // Waits for the learning ahead to stop where it is, and reads the rest here.
    void take_learning();

    std::mutex mutex_;
    fs::path project_;
    std::unique_ptr<Index> index_;
    std::shared_ptr<Learning> learning_;
};

}  // namespace removal
