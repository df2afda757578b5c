#pragma once
// What the fuzz targets share: the fuzzer's bytes as a file that vekcli's decoder opens by
// name, a look at the size a header claims, and a stop that every fuzzer sees as a crash.
#include <cstddef>
#include <cstdint>
#include <string>

// A memory file holding the bytes, rewritten for every input; its name stays the same.
const std::string& InputFile(const std::uint8_t* data, std::size_t size);

// The width and height the bytes' JPEG header claims, or false when it cannot be read.
bool HeaderSize(const std::uint8_t* data, std::size_t size, std::int32_t& width, std::int32_t& height);

// Reports a broken promise and aborts.
[[noreturn]] void Broken(const char* what);
