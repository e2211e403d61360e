// The error texts of the runtime kit. Every fallible call answers Result<…> with one of these,
// so callers can pass them on unchanged or compare against the constant.
#pragma once
#include <string_view>

namespace runtime {

// A send to a channel whose receiver is gone or closed; a receive from a channel whose senders
// are all gone, once everything queued has been taken.
inline constexpr std::string_view CHANNEL_CLOSED = "channel closed";
// try_send on a full bounded channel.
inline constexpr std::string_view CHANNEL_FULL = "channel full";
// try_recv with nothing queued (the senders are still there).
inline constexpr std::string_view CHANNEL_EMPTY = "channel empty";
// A wait with a time limit that ran out.
inline constexpr std::string_view TIMED_OUT = "timed out";
// The one-shot sender went away without sending.
inline constexpr std::string_view SENDER_DROPPED = "sender dropped";
// The one-shot receiver went away before the value was sent.
inline constexpr std::string_view RECEIVER_DROPPED = "receiver dropped";
// A Guarded/RwGuarded whose earlier holder left by an exception.
inline constexpr std::string_view POISONED_LOCK = "poisoned lock: another task failed inside";
// Prefix of a task's abnormal end; the exception's description follows.
inline constexpr std::string_view TASK_ENDED_ABNORMALLY = "task ended abnormally: ";
// A second wait for a result that was already taken.
inline constexpr std::string_view TASK_RESULT_TAKEN = "task result already taken";

}  // namespace runtime
