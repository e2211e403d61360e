// What the engine needs to know of its user's state and event types, found by argument-dependent
// lookup beside the enumerations:
//   state_name(s)                        the state's name ("Opened"), its only text
//   event_text(e)                        the event's display text ("LOAD_START")
//   event_member_name(e)                 its diagnostic text ("LoadStart")
//   parse_event(std::type_identity<E>{}, text)   the event whose display text is exactly `text`
// Tables are ordered by the enumerations' values, so listings follow declaration order.
#pragma once
#include <concepts>
#include <optional>
#include <string_view>
#include <type_traits>

namespace ostrel_fsm {

template <class S>
concept StateEnum = std::is_enum_v<S> && requires(S s) {
    { state_name(s) } -> std::same_as<std::string_view>;
};

template <class E>
concept EventEnum = std::is_enum_v<E> && requires(E e, std::string_view text) {
    { event_text(e) } -> std::same_as<std::string_view>;
    { event_member_name(e) } -> std::same_as<std::string_view>;
    { parse_event(std::type_identity<E>{}, text) } -> std::same_as<std::optional<E>>;
};

}  // namespace ostrel_fsm
