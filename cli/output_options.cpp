#include "cli/output_options.h"

#include <cstring>
#include <string_view>

#include "png/png_name.h"

std::optional<int> QualityOf(const char* text) {
    const std::string_view digits(text);
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const int value = std::stoi(std::string(digits));
    if (value < kMinQuality || value > kMaxQuality) return std::nullopt;
    return value;
}

namespace {

std::string Range() {
    return "a whole number from " + std::to_string(kMinQuality) + " to " + std::to_string(kMaxQuality);
}

}  // namespace

ParsedOptions ParseOutputOptions(int argc, char** argv) {
    ParsedOptions parsed;
    parsed.rest.push_back(argv[0]);
    int i = 1;
    // Only ahead of INFILE: after the method word a "-5" is a parameter.
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = nullptr;
        std::string name;
        if (arg == "-q" || arg == "--quality") {
            name = std::string(arg);
            if (i + 1 >= argc) {
                parsed.refusal = name + " needs a quality, " + Range();
                return parsed;
            }
            value = argv[++i];
        } else if (arg.rfind("--quality=", 0) == 0) {
            name = "--quality";
            value = argv[i] + std::strlen("--quality=");
        } else {
            break;
        }
        const std::optional<int> quality = QualityOf(value);
        if (!quality) {
            parsed.refusal = name + " takes a quality, " + Range() + ", not '" + value + "'";
            return parsed;
        }
        parsed.choice.quality = *quality;
        parsed.choice.qualityGiven = true;
    }
    for (; i < argc; ++i) parsed.rest.push_back(argv[i]);
    if (parsed.rest.size() > 2) parsed.choice.png = HasPngExtension(parsed.rest[2]);
    return parsed;
}
