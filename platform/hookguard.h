// A hook (or any global a test replaces) set for the length of a scope and
// put back as it was when the scope ends, also when the test fails early.
//
//     HookGuard g(view_services(), ViewServices{});   // whole record
//     HookGuard h(cmd_hooks().input_point, &fake);    // one member
#pragma once

#include <utility>

template <class T>
class HookGuard {
public:
    explicit HookGuard(T& hook) : hook_(hook), saved_(hook) {}
    HookGuard(T& hook, T value) : hook_(hook), saved_(hook) { hook_ = std::move(value); }
    ~HookGuard() { hook_ = std::move(saved_); }
    HookGuard(const HookGuard&) = delete;
    HookGuard& operator=(const HookGuard&) = delete;

private:
    T& hook_;
    T saved_;
};
