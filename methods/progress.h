#pragma once
// Console output of the methods: start lines, pass headers, dots and closing lines. Live text
// goes to standard output and is flushed at once, because the front end shows it while vekcli
// runs. Held text is kept, in order, until Release, for a caller whose own messages must come
// first. Safe to call from several threads.
#include <cstdint>
#include <mutex>
#include <string>

class Progress {
public:
    enum class Start { kLive, kHeld };
    explicit Progress(Start start = Start::kLive) : held_(start == Start::kHeld) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // printf-style text.
    void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // One "." for every row of [first, last) on the dot step (rows divisible by it).
    void Dots(std::int32_t first, std::int32_t last, std::int32_t step);

    // Prints what was held and goes live.
    void Release();

private:
    void Put(const std::string& text);

    std::mutex mutex_;
    bool held_;
    std::string text_;  // what is held
};
