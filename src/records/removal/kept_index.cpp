#include "removal/kept_index.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "asset_census/asset_census.hpp"
#include "asset_paths/asset_paths.hpp"
#include "binds/binds.hpp"
#include "json/error.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "types/bind.hpp"
#include "util/cpus.hpp"
#include "util/file_descriptor.hpp"
#include "util/folder_watch.hpp"
#include "util/foreground_reads.hpp"
#include "util/start_threads.hpp"

namespace removal {

namespace {

// How the entries left to read when a removal waits are shared among threads.
constexpr std::size_t ENTRIES_PER_THREAD = 64, MAX_THREADS = 16;
// The niceness of the thread that watches the files a removal read in a hurry: below the work the
// writer waits for, yet never starved of the CPU for long, since every removal checks their
// stamps until it is done.
constexpr int WATCHING_NICENESS = 10;

// Paths inside the index are the project-relative generic form; "" is the project folder.
std::string parent_of(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string name_of(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

std::string top_folder(const std::string& relative) { return relative.substr(0, relative.find('/')); }

bool record_folder(const std::string& top) {
    return top == project_files::layout::ASSET_METADATA || top == project_files::layout::NODES;
}

bool json_name(const std::string& name) { return name.size() > 5 && name.ends_with(".json"); }

// A stored payload path that names its file as the index does: relative, every step a plain
// name. Any other (absolute, "..", ".", a doubled "/", a control character) is resolved again
// for each removal.
bool plain_payload(const std::string& text) {
    if (std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; })) return false;
    const fs::path path(text);
    return !text.empty() && path.is_relative() && path.lexically_normal().generic_string() == text &&
           std::ranges::none_of(path, [](const fs::path& step) { return step == ".." || step == "."; });
}

using Identity = std::pair<dev_t, ino_t>;

bool before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

std::optional<Identity> identity_of(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return std::nullopt;
    return Identity{status.st_dev, status.st_ino};
}

// The indexes of the projects open for the writer, by their folders' real paths.
std::mutex open_indexes_mutex;
std::map<fs::path, std::vector<std::weak_ptr<KeptIndex>>> open_indexes;

fs::path real_path(const fs::path& project) {
    std::error_code ec;
    fs::path real = fs::canonical(project, ec);
    return ec ? project.lexically_normal() : real;
}

}  // namespace

struct KeptIndex::Index {
    // Where a record's payload is held: a plain path by its folder and name, else the
    // path to resolve.
    struct Payload {
        std::optional<std::pair<std::string, std::string>> plain;
        fs::path resolved;
        bool trashed = false;
    };
    struct RecordFile {
        std::string key, id;
        std::string source, path;
        bool trashed = false;
        std::optional<Payload> payload;  // none when it names no file
    };

    // The payload `record` names, found as it is read.
    static std::optional<Payload> payload_of(const fs::path& project, const types::AssetMetadata& record) {
        if (record.path.empty()) return std::nullopt;
        Payload payload;
        payload.trashed = record.is_trashed == true;
        if (asset_paths::payload_in_project(record.source)) {
            const std::string text = asset_paths::slashed(record.path);
            // Only a path that is not plain is resolved, for each removal.
            if (plain_payload(text))
                payload.plain = std::pair{parent_of(text), name_of(text)};
            else
                payload.resolved = project / text;
        } else if (record.source == "absolute") {
            payload.resolved = fs::path(record.path);
        } else {
            return std::nullopt;
        }
        return payload;
    }
    struct Bind {
        std::string name;
        std::set<std::string> shown;  // the asset ids of its nodes
    };
    // A record or bind file as it was read: a change through another name of it, which nothing
    // watched reports, shows in its link count or change time.
    struct Stamp {
        ino_t inode;
        nlink_t links;
        struct timespec changed;

        static Stamp of(const struct stat& status) { return {status.st_ino, status.st_nlink, status.st_ctim}; }
        bool holds(const struct stat& now) const {
            return now.st_ino == inode && now.st_nlink == links && now.st_ctim.tv_sec == changed.tv_sec &&
                   now.st_ctim.tv_nsec == changed.tv_nsec;
        }
        bool same(const Stamp& other) const {
            return inode == other.inode && links == other.links && changed.tv_sec == other.changed.tv_sec &&
                   changed.tv_nsec == other.changed.tv_nsec;
        }
    };
    struct Watching;

    fs::path project;
    std::optional<Identity> root;  // the project folder followed, which its path may no longer name
    // Shared with the thread that watches the files a removal read in a hurry.
    std::shared_ptr<util::FolderWatch> watch = std::make_shared<util::FolderWatch>();
    bool granted = false;           // the system watches the project folder
    bool complete = false;          // everything the index follows is read, and watched or stamped
    std::string blocker;            // else the entry it could not follow ("": the project folder)
    std::set<std::string> folders;  // the folders watched: real folders, reached without a link
    std::set<std::string> links;    // the links met in them
    // Looked up by hash: a removal that learns takes in tens of thousands of files, whose names
    // share long beginnings.
    std::unordered_map<std::string, RecordFile> record_files;
    std::unordered_map<std::string, std::set<std::string>> files_of_key;
    std::map<std::string, std::string> unparsed;        // "AssetMetadata" files that are no record: their texts
    std::unordered_map<std::string, Payload> payloads;  // by the record's key
    std::set<std::string> trashed;                      // the keys of the records in the trash
    std::map<std::string, std::unordered_map<std::string, std::set<std::string>>> plain_payloads;  // folder, name: keys
    std::set<std::string> odd_payloads;                               // the keys of the others
    std::map<std::string, Bind> binds;                                // by file name
    std::unordered_map<std::string, std::set<std::string>> shown_by;  // asset id: bind file names
    std::map<std::string, std::unordered_map<std::string, Stamp>>
        stamps;  // folder, name: of the files read, not watched
    // A removal that reads the rest itself leaves the files' own watches for later (the system
    // grants them one at a time, which would cost it more than the reading): the files it read
    // are stamped meanwhile, and watched by a thread of their own after it.
    bool hurry = false;  // a reading in a hurry under way
    std::vector<std::pair<std::string, Stamp>> to_watch;
    std::shared_ptr<Watching> watching;
    // What is left to learn, taken one step at a time.
    std::vector<std::string> folders_to_list, entries_to_read;
    bool failed = false;                   // something met cannot be followed
    std::optional<struct timespec> since;  // learnt ahead from then: the files changed since wait
    std::set<std::string> pending;         // for the first removal, which reads them

    explicit Index(fs::path project_folder) : project(std::move(project_folder)) {}
    ~Index() {
        if (watching) watching->given_up = true;
    }
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    // The files read in a hurry, as the thread watching them sees them: each watched, then found
    // unchanged since it was read (its stamp), or not.
    struct Watching {
        fs::path project;
        std::shared_ptr<util::FolderWatch> watch;
        std::vector<std::pair<std::string, Stamp>> files;
        std::vector<char> unchanged;
        std::atomic<std::size_t> seen{0};  // the files looked at so far, in order
        std::size_t taken = 0;             // of which the index has taken in what was found
        std::atomic<bool> done{false}, given_up{false};
    };

    // Starts watching the files read in a hurry, at a low priority; where no thread starts, they
    // stay stamped.
    void watch_later() {
        if (to_watch.empty() || watching) return;
        auto work = std::make_shared<Watching>();
        work->project = project;
        work->watch = watch;
        work->files = std::move(to_watch);
        to_watch.clear();
        work->unchanged.assign(work->files.size(), 0);
        try {
            util::before_thread_start();
            std::thread([work] {
                (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), WATCHING_NICENESS);
                // Out of memory, it stops: the files it did not reach keep their stamps.
                try {
                    for (std::size_t i = 0; i < work->files.size() && !work->given_up; ++i) {
                        while (util::foreground_read_running() && !work->given_up)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        // Watched first: whatever changes it after its status is looked at is reported.
                        const auto& [relative, stamp] = work->files[i];
                        const fs::path full = work->project / relative;
                        struct stat now {};
                        work->unchanged[i] =
                            work->watch->add_file(full) && ::lstat(full.c_str(), &now) == 0 && stamp.holds(now);
                        work->seen.store(i + 1, std::memory_order_release);
                    }
                } catch (const std::bad_alloc&) {}
                work->done.store(true, std::memory_order_release);
            }).detach();
        } catch (const std::system_error&) {
            to_watch = std::move(work->files);  // for the next removal to try again
            return;
        }
        watching = std::move(work);
    }

    // The files the watching thread found unchanged so far need their stamps no more: a removal
    // while it runs checks only the rest.
    void take_watched() {
        if (!watching) return;
        const bool done = watching->done.load(std::memory_order_acquire);
        const std::size_t seen = watching->seen.load(std::memory_order_acquire);
        for (std::size_t i = std::exchange(watching->taken, seen); i < seen; ++i) {
            if (!watching->unchanged[i]) continue;
            const auto& [relative, stamp] = watching->files[i];
            auto folder = stamps.find(parent_of(relative));
            if (folder == stamps.end()) continue;
            // Read again since, it has a stamp of its own, or none.
            if (auto now = folder->second.find(name_of(relative));
                now != folder->second.end() && now->second.same(stamp))
                folder->second.erase(now);
        }
        if (done) watching.reset();
    }

    // After the removal that read in a hurry checked what it must: its stamps are checked at the
    // next removals, and its files watched meanwhile.
    void settle_stamps() {
        hurry = false;
        watch_later();
    }

    std::string relative_of(const fs::path& full) const {
        const std::string relative = full.lexically_relative(project).generic_string();
        return relative == "." ? std::string() : relative;
    }

    // False when the folder cannot be followed: its watch is refused or it cannot be listed. What
    // it holds is left to the later steps.
    bool list_folder(const std::string& relative) {
        const fs::path folder = project / relative;
        blocker = relative;
        if (!watch->add(folder)) return false;
        folders.insert(relative);
        const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
        if (!listing) return false;
        // The type the listing gives: no entry is looked at on its own here.
        errno = 0;
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            bool inner_folder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat own {};
                if (::fstatat(::dirfd(listing.get()), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) return false;
                inner_folder = S_ISDIR(own.st_mode);
            }
            (inner_folder ? folders_to_list : entries_to_read).push_back(joined(relative, std::string(name)));
            errno = 0;
        }
        return errno == 0;
    }

    // One step of the learning: a folder listed or an entry read. False once nothing is left, or
    // when what was met cannot be followed.
    bool step() {
        if (failed) return false;
        std::vector<std::string>& work = entries_to_read.empty() ? folders_to_list : entries_to_read;
        if (work.empty()) return false;
        const std::string relative = std::move(work.back());
        work.pop_back();
        const bool entry = &work == &entries_to_read;
        failed = !(entry ? read_entry(relative) : list_folder(relative));
        if (failed && entry) blocker = relative;
        return !failed;
    }

    // The rest at once: the folders listed, then their entries read on as many threads as the
    // process may run on (the caller waits for it) and taken in, in the order listed, by this
    // thread as they come, which reads too while the next to take in is not read yet.
    void learn_rest() {
        while (!failed && !folders_to_list.empty()) {
            const std::string relative = std::move(folders_to_list.back());
            folders_to_list.pop_back();
            failed = !list_folder(relative);
        }
        const std::size_t count = failed ? 0 : entries_to_read.size();
        std::vector<Reading> readings(count);
        const std::unique_ptr<std::atomic<bool>[]> read_done(new std::atomic<bool>[count]());
        hurry = true;
        std::atomic<std::size_t> next{0};
        auto read_one = [&] {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return false;
            readings[i] = read(entries_to_read[i]);
            read_done[i].store(true, std::memory_order_release);
            return true;
        };
        record_files.reserve(record_files.size() + count);
        files_of_key.reserve(files_of_key.size() + count);
        payloads.reserve(payloads.size() + count);
        const std::size_t threads = std::clamp<std::size_t>(
            std::min<std::size_t>(util::usable_cpus(), count / ENTRIES_PER_THREAD), 1, MAX_THREADS);
        {
            const auto helpers = util::start_threads(threads - 1, [&](std::size_t) {
                while (read_one()) {}
            });
            for (std::size_t i = 0; i < count; ++i) {
                while (!read_done[i].load(std::memory_order_acquire))
                    if (!read_one()) std::this_thread::yield();
                const std::string relative = readings[i].relative;
                if (!take(std::move(readings[i]))) {
                    failed = true;
                    blocker = relative;
                    next.store(count, std::memory_order_relaxed);  // the helpers stop
                    break;
                }
            }
        }  // the helpers joined before the entries they read go
        entries_to_read.clear();
        complete = !failed;
    }

    // What one entry of a followed folder says, read without changing the index (so that several
    // are read at once): its own status, and a record or bind file's reading.
    struct Reading {
        std::string relative;
        std::optional<struct stat> own;
        enum class Kind { Other, Changed, Record, Bind } kind = Kind::Other;
        std::optional<Stamp> stamp;  // for a file not watched itself: refused, or left for later
        bool watch_later = false;
        bool unreadable = false;  // a link in place of a record or bind, or a bind that does not read
        std::optional<RecordFile> record;
        std::optional<std::string> unparsed;  // the text of a file of "AssetMetadata" that is no record
        std::optional<Bind> bind;
    };

    Reading read(const std::string& relative) {
        Reading reading;
        reading.relative = relative;
        struct stat own {};
        const fs::path full = project / relative;
        if (::lstat(full.c_str(), &own) == 0) reading.own = own;
        const std::string top = top_folder(relative), name = name_of(relative);
        if (!json_name(name) || relative == top) return reading;
        const bool bind = top == project_files::layout::BINDS && parent_of(relative) == top;
        if (!record_folder(top) && !bind) return reading;
        // Learnt ahead, a file changed since is left for the first removal, which reads it anyway.
        if (since && reading.own && !before(own.st_ctim, *since)) {
            reading.kind = Reading::Kind::Changed;
            return reading;
        }
        reading.kind = bind ? Reading::Kind::Bind : Reading::Kind::Record;
        // Watched itself before it is read, a write or a new name through another name is
        // reported; else its link count and change time are compared at each removal.
        if (reading.own && S_ISREG(own.st_mode)) {
            reading.watch_later = hurry;
            if (reading.watch_later || !watch->add_file(full)) reading.stamp = Stamp::of(own);
        }
        // The trash is known by its file's name, whatever it says.
        if (!reading.own || S_ISDIR(own.st_mode) || (bind && fs::path(name).stem() == binds::TRASH_BIND_ID))
            return reading;
        if (S_ISLNK(own.st_mode)) {
            reading.unreadable = true;
        } else if (bind) {
            auto text = project_files::read_text_file(full, project);
            auto parsed = text ? types::ProjectBind::from_json(*text) : std::unexpected(std::move(text.error()));
            if (parsed) {
                Bind& taken = reading.bind.emplace();
                taken.name = std::move(parsed->name);
                for (const auto& [node_id, node] : parsed->nodes) taken.shown.insert(node.asset_id.value_or(node_id));
            } else {
                reading.unreadable = true;
            }
        } else if (S_ISREG(own.st_mode)) {
            // Only what the index holds is kept, made out here: the reading threads, not the
            // one taking it in, free the rest.
            auto file = asset_census::read_record_file(full, project);
            if (file.unreadable) {
                reading.unreadable = true;
            } else if (auto& record = file.record) {
                auto payload = payload_of(project, *record);
                reading.record =
                    RecordFile{std::move(file.key),     std::move(record->id),      std::move(record->source),
                               std::move(record->path), record->is_trashed == true, std::move(payload)};
            } else if (top == project_files::layout::ASSET_METADATA) {
                // Only the texts of "AssetMetadata" are kept: a chapter's is not held.
                reading.unparsed = std::move(file.unparsed_text);
            }
        }
        return reading;
    }

    // Takes in what one entry says; false when the index cannot follow it.
    bool take(Reading reading) {
        const std::string& relative = reading.relative;
        if (reading.own && S_ISLNK(reading.own->st_mode))
            links.insert(relative);
        else
            links.erase(relative);
        if (reading.kind == Reading::Kind::Other) return true;
        if (reading.kind == Reading::Kind::Changed) {
            pending.insert(relative);
            return true;
        }
        auto& stamped = stamps[parent_of(relative)];
        const std::string name = name_of(relative);
        stamped.erase(name);
        if (reading.stamp) stamped[name] = *reading.stamp;
        if (reading.watch_later) to_watch.emplace_back(relative, *reading.stamp);
        const bool read =
            reading.kind == Reading::Kind::Bind ? take_bind(name, reading) : take_record_file(relative, reading);
        // Another name of the file may be written where nothing is watched: read as a link is.
        return read && !(reading.own && S_ISREG(reading.own->st_mode) && reading.own->st_nlink > 1);
    }

    bool read_entry(const std::string& relative) { return take(read(relative)); }

    // Whether every record and bind file read and not watched itself still has the link count and
    // change time it had: those the removal under way read too, which another name may have
    // changed since (one status each).
    bool stamps_hold() const {
        return std::ranges::all_of(stamps, [&](const auto& folder) {
            // A folder whose files are all watched costs nothing.
            if (folder.second.empty()) return true;
            // Each name asked in its folder: no path is made or walked per file.
            const util::FileDescriptor opened(
                ::open((project / folder.first).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!opened.valid()) return folder.second.empty();
            return std::ranges::all_of(folder.second, [&](const auto& entry) {
                struct stat now {};
                const auto& [name, stamp] = entry;
                return ::fstatat(opened.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && stamp.holds(now);
            });
        });
    }

    bool take_record_file(const std::string& relative, Reading& reading) {
        std::set<std::string> keys;
        if (auto old = record_files.find(relative); old != record_files.end()) {
            keys.insert(old->second.key);
            files_of_key[old->second.key].erase(relative);
            record_files.erase(old);
        }
        unparsed.erase(relative);
        if (reading.record) {
            const std::string& key = reading.record->key;
            files_of_key[key].insert(relative);
            keys.insert(key);
            record_files[relative] = std::move(*reading.record);
        } else if (reading.unparsed) {
            unparsed[relative] = std::move(*reading.unparsed);
        }
        for (const auto& key : keys) choose_record(key);
        return !reading.unreadable;
    }

    // The file the census takes the record of `key` from, among one or more.
    const std::string& chosen_file(const std::string& key) const {
        const std::set<std::string>& files = files_of_key.at(key);
        if (files.size() == 1) return *files.begin();
        const fs::path metadata = project / project_files::layout::ASSET_METADATA;
        const std::string* chosen = nullptr;
        for (const auto& file : files)
            if (!chosen || asset_census::preferred_record_file(project / file, project / *chosen, key, metadata))
                chosen = &file;
        return *chosen;
    }

    // The record of `key` from the file the census takes it from, holding its payload (a trashed
    // one's too: it may be restored).
    void choose_record(const std::string& key) {
        if (auto old = payloads.find(key); old != payloads.end()) {
            if (const auto& plain = old->second.plain) {
                auto& names = plain_payloads[plain->first];
                if (auto holders = names.find(plain->second); holders != names.end()) {
                    holders->second.erase(key);
                    if (holders->second.empty()) names.erase(holders);
                }
            }
            odd_payloads.erase(key);
            payloads.erase(old);
        }
        trashed.erase(key);
        auto files = files_of_key.find(key);
        if (files == files_of_key.end()) return;
        if (files->second.empty()) {
            files_of_key.erase(files);
            return;
        }
        const RecordFile& record = record_files.at(chosen_file(key));
        if (record.trashed) trashed.insert(key);
        if (!record.payload) return;
        const Payload& payload = *record.payload;
        if (payload.plain)
            plain_payloads[payload.plain->first][payload.plain->second].insert(key);
        else
            odd_payloads.insert(key);
        payloads[key] = payload;
    }

    bool take_bind(const std::string& name, Reading& reading) {
        if (auto old = binds.find(name); old != binds.end()) {
            for (const auto& id : old->second.shown) {
                auto holders = shown_by.find(id);
                holders->second.erase(name);
                if (holders->second.empty()) shown_by.erase(holders);
            }
            binds.erase(old);
        }
        if (reading.unreadable) return false;
        if (!reading.bind) return true;
        for (const auto& asset_id : reading.bind->shown) shown_by[asset_id].insert(name);
        binds[name] = std::move(*reading.bind);
        return true;
    }

    // Takes in what changed since the last removal; false when the index cannot follow it.
    bool follow_changes() {
        auto changes = watch->changes();
        if (!changes) return false;
        std::set<std::string> entries = std::move(pending);
        pending.clear();
        for (const auto& change : *changes) {
            if (change.of_folder || change.name.empty()) return false;
            const std::string relative = joined(relative_of(change.folder), change.name);
            // The followed folders themselves made, swapped or removed.
            if (relative == project_files::layout::ASSET_METADATA || relative == project_files::layout::NODES ||
                relative == project_files::layout::BINDS || relative == project_files::layout::RESOURCES)
                return false;
            entries.insert(relative);
        }
        return std::ranges::all_of(entries, [&](const std::string& relative) { return read_entry(relative); });
    }

    // Watches come before reads, so that a change made while the index is read is reported. The
    // reading is left to the steps.
    static std::unique_ptr<Index> begin(const fs::path& project, std::optional<struct timespec> since) {
        auto index = std::make_unique<Index>(project);
        index->since = since;
        index->root = identity_of(project);
        index->granted = index->root && index->watch->add(project, true);
        index->failed = !index->granted || !index->begin_reading();
        return index;
    }

    static std::unique_ptr<Index> build(const fs::path& project) {
        auto index = begin(project, std::nullopt);
        index->learn_rest();
        return index;
    }

    bool begin_reading() {
        folders.insert("");
        blocker.clear();
        std::error_code ec;
        for (fs::directory_iterator entries(project, ec); !ec && entries != fs::directory_iterator();
             entries.increment(ec)) {
            if (entries->is_symlink(ec)) links.insert(entries->path().filename().string());
        }
        if (ec) return false;
        for (const char* folder : {project_files::layout::RESOURCES, project_files::layout::BINDS,
                                   project_files::layout::NODES, project_files::layout::ASSET_METADATA}) {
            const fs::file_status own = fs::symlink_status(project / folder, ec);
            if (own.type() == fs::file_type::not_found) continue;
            // A record or bind folder elsewhere changes where nothing is watched; pictures kept
            // through a link are resolved again for each removal.
            if (fs::is_directory(own)) {
                folders_to_list.push_back(folder);
            } else if (std::string_view(folder) != project_files::layout::RESOURCES) {
                blocker = folder;
                return false;
            }
        }
        return true;
    }

    // Whether what an incomplete index could not follow may have changed: then it is worth
    // reading again (a project that stays so costs one census a removal, not two).
    bool changed() {
        auto changes = watch->changes();
        if (!changes) return true;
        return std::ranges::any_of(*changes, [&](const util::FolderWatch::Change& change) {
            if (change.of_folder || change.name.empty() || blocker.empty()) return true;
            const std::string relative = joined(relative_of(change.folder), change.name);
            return relative == blocker || blocker.starts_with(relative + "/") || relative.starts_with(blocker + "/");
        });
    }

    // The records in the trash, their files as full paths, the chosen one first.
    std::vector<TrashedRecord> trashed_records() const {
        std::vector<TrashedRecord> out;
        for (const auto& key : trashed) {
            const std::string& chosen = chosen_file(key);
            const RecordFile& record = record_files.at(chosen);
            TrashedRecord entry{key, record.id, record.source, record.path, {project / chosen}};
            for (const auto& file : files_of_key.at(key))
                if (file != chosen) entry.files.push_back(project / file);
            out.push_back(std::move(entry));
        }
        return out;
    }

    // What keeps `entry` at `relative` (from the project folder): a record but `except`, those
    // released, and trashed ones unless `keep_trashed`, or a bind.
    std::optional<std::string> keeper(const std::string& relative, const struct stat& entry,
                                      std::optional<std::string_view> except = std::nullopt, bool keep_trashed = true,
                                      const std::set<std::string, std::less<>>& released = {}) const {
        auto same = [&](const fs::path& path) {
            struct stat status {};
            auto is_entry = [&] { return status.st_dev == entry.st_dev && status.st_ino == entry.st_ino; };
            return (::lstat(path.c_str(), &status) == 0 && is_entry()) ||
                   (::stat(path.c_str(), &status) == 0 && is_entry());
        };
        // Holders as KeptEntries names them: a bind by "/" and its file's name, a record by key.
        std::set<std::string> holders;
        auto hold = [&](const std::set<std::string>& keys) { holders.insert(keys.begin(), keys.end()); };

        const std::string folder = parent_of(relative), name = name_of(relative);
        if (auto names = plain_payloads.find(folder); names != plain_payloads.end())
            if (auto keys = names->second.find(name); keys != names->second.end()) hold(keys->second);
        // A plain path leads elsewhere only through a link, at its end or in a folder not followed.
        for (const auto& link : links) {
            auto names = plain_payloads.find(parent_of(link));
            if (names == plain_payloads.end()) continue;
            if (auto keys = names->second.find(name_of(link)); keys != names->second.end() && same(project / link))
                hold(keys->second);
        }
        for (const auto& [place, names] : plain_payloads) {
            if (folders.contains(place)) continue;
            for (const auto& [payload_name, keys] : names)
                if (same(project / joined(place, payload_name))) hold(keys);
        }
        for (const auto& key : odd_payloads)
            if (same(payloads.at(key).resolved)) holders.insert(key);

        // The binds but the one being removed, which keeps nothing.
        auto shown = [&](const std::string& id) {
            auto binds_of = shown_by.find(id);
            if (binds_of == shown_by.end()) return;
            for (const auto& bind : binds_of->second)
                if (folder != project_files::layout::BINDS || bind != name) holders.insert("/" + bind);
        };
        if (folder == project_files::layout::NODES && json_name(name)) shown(name.substr(0, name.size() - 5));
        if (auto record = record_files.find(relative); record != record_files.end()) shown(record->second.key);

        std::erase_if(holders, [&](const std::string& holder) {
            if (holder.front() == '/') return false;
            auto payload = payloads.find(holder);
            return holder == except || released.contains(holder) ||
                   (!keep_trashed && payload != payloads.end() && payload->second.trashed);
        });
        if (!holders.empty()) {
            const std::string& holder = *holders.begin();
            if (holder.front() == '/')
                return fmt::format("bind {} ({}) shows it", json::debug_quoted(binds.at(holder.substr(1)).name),
                                   joined(project_files::layout::BINDS, holder.substr(1)));
            return chosen_file(holder) + " names it";
        }
        if (std::ranges::any_of(unparsed,
                                [&](const auto& file) { return file.second.find(name) != std::string::npos; }))
            return "a record that does not parse names it";
        return std::nullopt;
    }
};

// Shared by the index and the thread learning it ahead, which may outlive the index.
struct KeptIndex::Learning {
    std::mutex mutex;
    std::condition_variable stopped_cv;
    bool stopped = false;
    std::unique_ptr<Index> index;     // what was learnt, handed over once the thread stopped
    std::atomic<bool> wanted{false};  // a removal waits: stop and hand the rest over
    std::atomic<bool> given_up{false};
};

KeptIndex::KeptIndex(fs::path project) : project_(std::move(project)) {}

KeptIndex::~KeptIndex() {
    if (learning_) learning_->given_up = true;
}

std::shared_ptr<KeptIndex> KeptIndex::of_open_project(const fs::path& project) {
    const fs::path key = real_path(project);
    std::lock_guard held(open_indexes_mutex);
    auto found = open_indexes.find(key);
    if (found == open_indexes.end()) return nullptr;
    std::erase_if(found->second, [](const auto& index) { return index.expired(); });
    if (found->second.empty()) {
        open_indexes.erase(found);
        return nullptr;
    }
    return found->second.back().lock();
}

void KeptIndex::learn_in_background() {
    if (auto self = weak_from_this(); !self.expired()) {
        std::lock_guard held(open_indexes_mutex);
        auto& indexes = open_indexes[real_path(project_)];
        std::erase_if(indexes, [](const auto& index) { return index.expired(); });
        indexes.push_back(std::move(self));
    }
    std::lock_guard lock(mutex_);
    if (index_ || learning_) return;
    struct timespec since {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &since);
    auto learning = std::make_shared<Learning>();
    try {
        util::before_thread_start();
        std::thread([learning, project = project_, since] {
            // Only what no other thread of the machine wants: a search started meanwhile reads as
            // fast as without it.
            const sched_param idle{};
            (void)::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &idle);
            auto index = Index::begin(project, since);
            while (!learning->wanted && !learning->given_up) {
                // A search the writer waits for goes first.
                if (util::foreground_read_running()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                if (!index->step()) break;
            }
            std::lock_guard held(learning->mutex);
            learning->index = std::move(index);
            learning->stopped = true;
            learning->stopped_cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return;  // learnt by the first removal instead
    }
    learning_ = std::move(learning);
}

void KeptIndex::take_learning() {
    if (!learning_) return;
    learning_->wanted = true;
    {
        std::unique_lock held(learning_->mutex);
        learning_->stopped_cv.wait(held, [&] { return learning_->stopped; });
        index_ = std::move(learning_->index);
    }
    learning_.reset();
    // The rest is read here, at this thread's priority.
    index_->since.reset();
    index_->learn_rest();
}

bool KeptIndex::current() {
    take_learning();
    // The project's path may lead to another folder now (a link on it changed).
    if (index_ && index_->root != identity_of(project_)) index_.reset();
    if (index_ && (index_->complete ? !index_->follow_changes() : index_->granted && index_->changed())) index_.reset();
    if (!index_) index_ = Index::build(project_);
    if (!index_->complete) return false;
    index_->take_watched();
    // A file read was changed unseen: only the whole project tells, and the index is learnt again.
    if (!index_->stamps_hold()) {
        index_.reset();
        return false;
    }
    index_->settle_stamps();
    return true;
}

Result<std::optional<std::string>> KeptIndex::keeper(const Found& found) {
    std::lock_guard lock(mutex_);
    // Another name of the same file may stand anywhere: only the whole project tells.
    if (found.entry.own->st_nlink > 1) return keeper_of(found);
    if (!current()) return keeper_of(found);
    return index_->keeper(index_->relative_of(found.place), *found.entry.own);
}

void KeptIndex::wait_until_watched() {
    std::lock_guard lock(mutex_);
    if (!index_ || !index_->watching) return;
    while (!index_->watching->done.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    index_->take_watched();
}

// The index as a payload change asks it, held until the change is made.
class KeptIndex::View final : public Keepers {
public:
    View(std::unique_lock<std::mutex> lock, const Index& index, KeptEntries::Trashed trashed)
        : lock_(std::move(lock)), index_(index), trashed_(trashed) {
        // The places asked may be named through the project folder's real path.
        std::error_code ec;
        base_ = fs::canonical(index.project, ec);
    }

    std::optional<std::string> keeper(const fs::path& place, const struct stat& entry,
                                      std::optional<std::string_view> except) const override {
        // Another name of the same file may stand anywhere: only the whole project tells, and
        // when it cannot be read the file counts as kept.
        if (entry.st_nlink > 1) {
            if (!whole_) whole_ = whole();
            if (!*whole_) return whole_->error();
            return (*whole_)->keeper(place, entry, except);
        }
        return index_.keeper(relative(place), entry, except, trashed_ == KeptEntries::Trashed::KeepTheirPayloads,
                             released_);
    }

    void release(const std::string& key) override {
        released_.insert(key);
        if (whole_ && *whole_) (*whole_)->release(key);
    }

private:
    std::string relative(const fs::path& place) const {
        const std::string inside = index_.relative_of(place);
        if (!inside.starts_with("..") || base_.empty()) return inside;
        const std::string relative = place.lexically_relative(base_).generic_string();
        return relative == "." ? std::string() : relative;
    }

    Result<KeptEntries> whole() const {
        auto census = asset_census::take_asset_census(index_.project);
        if (!census) return std::unexpected(census.error());
        auto kept = KeptEntries::of(index_.project, *census, {}, trashed_);
        if (kept)
            for (const auto& key : released_) kept->release(key);
        return kept;
    }

    std::unique_lock<std::mutex> lock_;
    const Index& index_;
    KeptEntries::Trashed trashed_;
    fs::path base_;
    std::set<std::string, std::less<>> released_;
    mutable std::optional<Result<KeptEntries>> whole_;
};

std::optional<Asked> KeptIndex::ask(KeptEntries::Trashed trashed) {
    std::unique_lock lock(mutex_);
    if (!current()) return std::nullopt;
    Asked asked{nullptr, index_->trashed_records()};
    asked.kept = std::make_unique<View>(std::move(lock), *index_, trashed);
    return asked;
}

}  // namespace removal
