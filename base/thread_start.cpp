#include "base/thread_start.h"

#include <atomic>
#include <system_error>

namespace {

std::atomic<int> allowance{-1};
std::atomic<int> refused{0};

// Whether the seam lets one more start through.
bool Allowed() {
    for (int left = allowance.load();;) {
        if (left < 0) return true;
        if (left == 0) return false;
        if (allowance.compare_exchange_weak(left, left - 1)) return true;
    }
}

}  // namespace

bool StartThread(std::thread& thread, std::function<void()> body) {
    if (!Allowed()) {
        refused.fetch_add(1);
        return false;
    }
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return false;  // EAGAIN: no thread now
    }
    return true;
}

void RefuseThreadStartsAfter(int allowed) {
    refused.store(0);
    allowance.store(allowed);
}

int ThreadStartsRefused() { return refused.load(); }
