// The names of the events the backend sends the page, each spelt once: every sender uses
// these, and the page's generated table lists them (app/ipc_rows.hpp).
#pragma once
#include <array>
#include <string_view>

namespace ipc::events {

inline constexpr std::string_view TRIGGER_AUTO_SAVE = "trigger-auto-save";
inline constexpr std::string_view APP_EXIT_REQUESTED = "app-exit-requested";
inline constexpr std::string_view LOAD_PROJECT = "load-project";
inline constexpr std::string_view LOAD_SAMPLE_PROJECT = "load-sample-project";
inline constexpr std::string_view NEW_PROJECT_REQUEST = "new-project-request";
inline constexpr std::string_view SINGLE_INSTANCE = "single-instance";
inline constexpr std::string_view OPEN_PRIVACY_POLICY = "open-privacy-policy";
inline constexpr std::string_view OPEN_CREDITS = "open-credits";
inline constexpr std::string_view OPEN_DEBUG_FSM = "open-debug-fsm";
inline constexpr std::string_view OPEN_DEBUG_LEGAL = "open-debug-legal";
// The Edit menu's Undo or Redo ("undo" or "redo"): the page's editor keeps its own history.
inline constexpr std::string_view EDIT_HISTORY = "edit-history";
// Sent for every machine's change, and once more as "fsm-state-changed:<machine id>".
inline constexpr std::string_view STATE_CHANGED = "fsm-state-changed";
inline constexpr std::string_view PROJECT_FULLY_READY = "project-io-fully-ready";
inline constexpr std::string_view PROJECT_CLOSED = "project-io-closed";
inline constexpr std::string_view WR_KEY_EVENT = "wr-key-event";
inline constexpr std::string_view WR_STATUS_UPDATE = "wr-status-update";
inline constexpr std::string_view WR_CHUNK_UPDATE = "wr-chunk-update";
// The sentences of the bind files a bind listing passed over, one a file, when there are any.
inline constexpr std::string_view BINDS_UNREADABLE = "binds-unreadable";
// The first hits of a long project search, before its answer.
inline constexpr std::string_view SEARCH_FIRST_HITS = "search-first-hits";

inline constexpr std::array SENT = {TRIGGER_AUTO_SAVE,   APP_EXIT_REQUESTED, LOAD_PROJECT,        LOAD_SAMPLE_PROJECT,
                                    NEW_PROJECT_REQUEST, SINGLE_INSTANCE,    OPEN_PRIVACY_POLICY, OPEN_CREDITS,
                                    OPEN_DEBUG_FSM,      OPEN_DEBUG_LEGAL,   EDIT_HISTORY,        STATE_CHANGED,
                                    PROJECT_FULLY_READY, PROJECT_CLOSED,     WR_KEY_EVENT,        WR_STATUS_UPDATE,
                                    WR_CHUNK_UPDATE,     BINDS_UNREADABLE,   SEARCH_FIRST_HITS};

}  // namespace ipc::events
