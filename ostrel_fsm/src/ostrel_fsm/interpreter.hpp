// AnyInterpreter: one machine of any state, event and context types behind one face, so that
// machines of different types share a map. It owns its machine; the three changing operations
// need exclusive access, the six reading ones shared access, which the owner provides.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ostrel_fsm/machine.hpp"

namespace ostrel_fsm {

// Each public method forwards through self_ to a Model holding the concrete machine. The
// unique_ptr makes an interpreter movable but not copyable; a moved-from one holds null and must
// not be called until it is assigned again.
class AnyInterpreter {
public:
    // The argument's type fixes S, E and C, so callers write no template arguments. The machine
    // comes by value: pass it with std::move to avoid copying its table and context.
    template <StateEnum S, EventEnum E, class C>
    explicit AnyInterpreter(Machine<S, E, C> machine)
        : self_(std::make_unique<Model<Machine<S, E, C>>>(std::move(machine))) {}

    std::string start() { return self_->start(); }
    std::string stop(std::string_view source) { return self_->stop(source); }
    // A refused event comes back as the machine's own message in the Result, unchanged.
    Result<std::string> send(std::string_view source, std::string_view event) { return self_->send(source, event); }
    std::string current_state() const { return self_->current_state(); }
    std::string id() const { return self_->id(); }
    bool is_running() const { return self_->is_running(); }
    BudgetStatus budget_status() const { return self_->budget_status(); }
    std::string telemetry() const { return self_->telemetry(); }
    FsmDefinition definition() const { return self_->definition(); }

private:
    // The operations in types that do not mention S, E or C, so states and events cross as text. A
    // new operation needs a pure virtual here, an override in Model and a forwarder above.
    struct Interface {
        // Virtual because self_ deletes the Model through an Interface pointer.
        virtual ~Interface() = default;
        virtual std::string start() = 0;
        virtual std::string stop(std::string_view source) = 0;
        virtual Result<std::string> send(std::string_view source, std::string_view event) = 0;
        virtual std::string current_state() const = 0;
        virtual std::string id() const = 0;
        virtual bool is_running() const = 0;
        virtual BudgetStatus budget_status() const = 0;
        virtual std::string telemetry() const = 0;
        virtual FsmDefinition definition() const = 0;
    };

    template <class M>
    struct Model final : Interface {
        explicit Model(M m) : machine(std::move(m)) {}
        std::string start() override { return machine.start(); }
        std::string stop(std::string_view source) override { return machine.stop(source); }
        Result<std::string> send(std::string_view source, std::string_view event) override {
            return machine.send(source, event);
        }
        std::string current_state() const override { return machine.current_state(); }
        // Machine::id() returns a reference; returning by value copies it, so the caller's string
        // does not depend on the machine's lifetime.
        std::string id() const override { return machine.id(); }
        bool is_running() const override { return machine.is_running(); }
        BudgetStatus budget_status() const override { return machine.budget_status(); }
        std::string telemetry() const override { return machine.telemetry(); }
        FsmDefinition definition() const override { return machine.definition(); }
        // Held by value, so the const overrides can call only the machine's const methods.
        M machine;
    };

    std::unique_ptr<Interface> self_;
};

}  // namespace ostrel_fsm
