/*
 * Turns start lines and progress dots into strings and hands them to Put, which under the mutex
 * either appends them to the held text or prints them.
 */
#include "methods/progress.h"

#include <cstdarg>
#include <cstdio>

namespace {

void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void Progress::Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call uses up args, so the call that writes needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    Put(text);
}

void Progress::Dots(std::int32_t first, std::int32_t last, std::int32_t step) {
    // Multiples of step in [first, last).
    const std::int32_t from = (first + step - 1) / step;
    // With first 5, last 17 and step 8, from is 1 and to is 3: two dots, for rows 8 and 16.
    const std::int32_t to = last > 0 ? (last - 1) / step + 1 : 0;
    if (to > from) Put(std::string(static_cast<std::size_t>(to - from), '.'));
}

void Progress::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!held_) return;
    held_ = false;
    // Printed with the lock still held, so no other thread's live text gets ahead of it.
    Print(text_);
    text_.clear();
}

void Progress::Put(const std::string& text) {
    if (text.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_)
        text_ += text;
    else
        Print(text);
}
