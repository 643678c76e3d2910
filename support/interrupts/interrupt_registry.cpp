#include "support/interrupts/interrupt_registry.h"

#include <vector>

#include "support/interrupts/interrupt_signal.h"

InterruptRegistry& InterruptRegistry::Instance() {
    // Never destroyed: the delivery thread may need it while static objects
    // are being destroyed at exit.
    static InterruptRegistry* const registry = new InterruptRegistry();
    return *registry;
}

InterruptRegistry::InterruptRegistry() {
    if (InterruptSignal::Start(&InterruptRegistry::OnInterrupt)) {
        InterruptSignal::Install();
    }
}

void InterruptRegistry::Register(Callback callback, void* data) {
    if (disabled_.load()) {
        return;
    }
    std::lock_guard<std::recursive_mutex> hold(lock_);
    head_.reset(new Entry{callback, data, std::move(head_)});
}

void InterruptRegistry::Deregister(void* data) {
    if (disabled_.load()) {
        return;
    }
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (std::unique_ptr<Entry>* link = &head_; *link; link = &(*link)->next) {
        if ((*link)->data == data) {
            *link = std::move((*link)->next);
            return;
        }
    }
}

void InterruptRegistry::Disable() {
    disabled_.store(1);
}

void InterruptRegistry::InstallHandler() {
    InterruptSignal::Install();
}

void InterruptRegistry::IgnoreInterrupts() {
    InterruptSignal::Ignore();
}

void InterruptRegistry::RunCallbacksForTest() {
    if (!disabled_.load()) {
        RunCallbacks(false);
    }
}

void InterruptRegistry::RunCallbacks(bool keepLocked) {
    lock_.lock();
    // A copy, so that a callback that deregisters entries (its own or
    // others) cannot pull the list out from under the walk.
    std::vector<std::pair<Callback, void*>> calls;
    for (const Entry* e = head_.get(); e != nullptr; e = e->next.get()) {
        calls.emplace_back(e->callback, e->data);
    }
    for (const auto& call : calls) {
        call.first(call.second);
    }
    if (!keepLocked) {
        lock_.unlock();
    }
}

void InterruptRegistry::OnInterrupt() {
    InterruptRegistry& registry = Instance();
    if (!registry.disabled_.load()) {
        InterruptSignal::RestorePrevious();
        registry.RunCallbacks(true);
    }
    InterruptSignal::EndProcess();
}

namespace {

// Created before main, so that the handler is in force from the start.
[[maybe_unused]] const bool registryCreated = (InterruptRegistry::Instance(), true);

}  // namespace
