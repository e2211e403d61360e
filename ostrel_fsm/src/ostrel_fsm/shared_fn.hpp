// SharedFn<Sig>: a callable held by shared ownership. Copies of a state table share their actions
// and guards instead of copying whatever the callables captured; calls are const, so one callable
// may run on any thread.
#pragma once
#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace ostrel_fsm {

template <class Sig>
class SharedFn;

template <class R, class... Args>
class SharedFn<R(Args...)> {
public:
    template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, SharedFn> && std::is_invocable_r_v<R, const F&, Args...>)
        SharedFn(F&& f)  // implicit, so a table can hold a plain lambda
        : fn_(std::make_shared<const std::function<R(Args...)>>(std::forward<F>(f))) {}

    R operator()(Args... args) const { return (*fn_)(std::forward<Args>(args)...); }

private:
    std::shared_ptr<const std::function<R(Args...)>> fn_;
};

// Runs on entry, on exit or with a transition; changes the machine's context.
template <class C>
using Action = SharedFn<void(C&)>;

// Decides whether a transition may be taken; reads the context only.
template <class C>
using Guard = SharedFn<bool(const C&)>;

}  // namespace ostrel_fsm
