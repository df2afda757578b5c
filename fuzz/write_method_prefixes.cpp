// Writes the enhance target's leading bytes for the fuzzers' seeds, one file each, from the
// method table: byte 0 a method's index in the table (one past the last for none), bytes 1 to 6
// its parameters at their defaults, all at their least and all at their greatest (the omitted
// marker in the slots it does not read), byte 7 the threads. Files are named WORD-default,
// WORD-least, WORD-most and none.
#include <cstdio>
#include <string>

#include "methods/method_table.h"

namespace {

enum class Pick { kDefault, kLeast, kMost };

bool Write(const std::string& path, std::size_t index, const MethodEntry* method, Pick pick, int threads) {
    unsigned char bytes[8];
    bytes[0] = static_cast<unsigned char>(index);
    for (std::size_t slot = 0; slot < 6; ++slot) {
        bytes[1 + slot] = kOmitted;
        if (!method || slot >= method->params.size()) continue;
        const MethodParam& p = method->params[slot];
        bytes[1 + slot] = pick == Pick::kLeast ? p.min : pick == Pick::kMost ? p.max : p.defaultValue;
    }
    bytes[7] = static_cast<unsigned char>(threads);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_method_prefixes DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    for (std::size_t i = 0; i < kMethods.size(); ++i) {
        const MethodEntry& m = kMethods[i];
        ok = Write(dir + "/" + m.word + "-default", i, &m, Pick::kDefault, 0) && ok;
        ok = Write(dir + "/" + m.word + "-least", i, &m, Pick::kLeast, 1) && ok;
        ok = Write(dir + "/" + m.word + "-most", i, &m, Pick::kMost, 2) && ok;
    }
    ok = Write(dir + "/none", kMethods.size(), nullptr, Pick::kDefault, 2) && ok;
    return ok ? 0 : 1;
}
