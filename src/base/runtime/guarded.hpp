// Guarded<T> / RwGuarded<T>: a value behind its own lock. A holder that leaves its lock by an
// exception poisons it (the value may be half-changed); every later lock() then answers
// "poisoned lock: another task failed inside" until clear_poison().
//   runtime::Guarded<std::vector<Item>> items;
//   if (auto list = items.lock()) (*list)->push_back(item); else return err(list.error());
//   auto count = items.with([](auto& v) { return v.size(); });   // Result<std::size_t>
// RwGuarded: many readers or one writer; only a writer poisons, since readers change nothing.
#pragma once
#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/errors.hpp"
#include "util/result.hpp"

namespace runtime {

namespace detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<std::expected<T, std::string>> : std::true_type {};

inline std::unexpected<std::string> poisoned() { return err(std::string(POISONED_LOCK)); }

// Holds a lock; poisons `flag` when destroyed by an exception's unwinding.
template <class Value, class Lock>
class Holder {
public:
    Holder(Value& value, Lock lock, std::atomic<bool>* flag)
        : value_(&value), lock_(std::move(lock)), flag_(flag), exceptions_(std::uncaught_exceptions()) {}
    Holder(Holder&& other) noexcept
        : value_(other.value_),
          lock_(std::move(other.lock_)),
          flag_(std::exchange(other.flag_, nullptr)),
          exceptions_(other.exceptions_) {}
    Holder& operator=(Holder&&) = delete;
    ~Holder() {
        if (flag_ && std::uncaught_exceptions() > exceptions_) flag_->store(true);
    }

    Value& operator*() const { return *value_; }
    Value* operator->() const { return value_; }

private:
    Value* value_;
    Lock lock_;
    std::atomic<bool>* flag_;  // null for holders that never poison
    int exceptions_;
};

}  // namespace detail

template <class T>
class Guarded {
public:
    using Lock = detail::Holder<T, std::unique_lock<std::mutex>>;

    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Waits for the lock; the poisoned-lock text when an earlier holder failed inside.
    Result<Lock> lock() {
        std::unique_lock lock(mutex_);
        if (poisoned_) return detail::poisoned();
        return Lock(value_, std::move(lock), &poisoned_);
    }

    // Runs fn(T&) under the lock and answers its result (a Result is passed on as it is).
    template <class F>
    auto with(F&& fn) {
        using R = std::invoke_result_t<F, T&>;
        using Out = std::conditional_t<detail::IsResult<R>::value, R, Result<R>>;
        auto held = lock();
        if (!held) return Out(std::unexpected(std::move(held.error())));
        if constexpr (std::is_void_v<R>) {
            fn(**held);
            return Out();
        } else {
            return Out(fn(**held));
        }
    }

    bool is_poisoned() const { return poisoned_.load(); }
    // For a holder that knows how to repair the value after a failure.
    void clear_poison() { poisoned_.store(false); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

template <class T>
class RwGuarded {
public:
    using ReadLock = detail::Holder<const T, std::shared_lock<std::shared_mutex>>;
    using WriteLock = detail::Holder<T, std::unique_lock<std::shared_mutex>>;

    template <class... Args>
    explicit RwGuarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
    RwGuarded(const RwGuarded&) = delete;
    RwGuarded& operator=(const RwGuarded&) = delete;

    // Shared access, alongside other readers.
    Result<ReadLock> read() const {
        std::shared_lock lock(mutex_);
        if (poisoned_) return detail::poisoned();
        return ReadLock(value_, std::move(lock), nullptr);
    }

    // Sole access.
    Result<WriteLock> write() {
        std::unique_lock lock(mutex_);
        if (poisoned_) return detail::poisoned();
        return WriteLock(value_, std::move(lock), &poisoned_);
    }

    bool is_poisoned() const { return poisoned_.load(); }
    void clear_poison() { poisoned_.store(false); }

private:
    mutable std::shared_mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

}  // namespace runtime
