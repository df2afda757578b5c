#include "cli/suggest.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "cli/enhance_file.h"
#include "jpeg/jpeg_coefficients.h"
#include "jpeg/jpeg_decoder.h"
#include "methods/earlier_save.h"
#include "base/run_failure.h"
#include "suggest/suggest_estimate.h"

std::string SuggestedOutputName(const std::string& input, int n) {
    const std::size_t slash = input.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = input.rfind('.');
    // The last dot counts only after the first character of the base name. In "a.b/photo" the dot
    // is at 1 and base at 4, so the result is "a.b/photo-1.jpg"; ".kite" has its dot at base and
    // gives ".kite-1.jpg".
    const bool extension = dot != std::string::npos && dot > base;
    if (!extension) dot = input.size();
    std::string name = input.substr(0, dot);
    name.append("-").append(std::to_string(n)).append(extension ? input.substr(dot) : std::string(".jpg"));
    return name;
}

std::optional<std::string> FreeOutputName(const std::string& input) {
    for (int n = 1; n <= kMaxOutputNumber; ++n) {
        const std::string name = SuggestedOutputName(input, n);
        std::error_code error;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // taken. The error_code overload keeps a failed lookup from throwing.
        if (!std::filesystem::exists(std::filesystem::symlink_status(name, error))) return name;
    }
    return std::nullopt;
}

std::string ShellWord(const std::string& name) {
    // An empty name starts out as not safe and so comes back as '', since a bare empty word would
    // vanish from the command line.
    bool safe = !name.empty(), control = false;
    for (const char ch : name) {
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           std::string_view("_@%+=:,./-").find(ch) != std::string_view::npos;
        if (!plain) safe = false;
        // Where char is signed, bytes from 0x80 up are negative. The test for ch >= 0 keeps UTF-8
        // letters from passing as control characters; they go into plain single quotes.
        if ((ch >= 0 && ch < 0x20) || ch == 0x7f) control = true;
    }
    if (safe) return name;
    if (control) {
        // Shown raw, a control character would act on the terminal instead of being seen.
        std::string quoted = "$'";
        for (const char ch : name) {
            if ((ch >= 0 && ch < 0x20) || ch == 0x7f) {
                char octal[5];
                // Always three digits, so a digit that follows in the name is not read as part of
                // the escape: a newline and then "1" gives \0121, which bash reads as \012 and
                // "1". The buffer holds the backslash, three digits and the final null.
                std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(ch));
                quoted += octal;
            } else {
                if (ch == '\\' || ch == '\'') quoted += '\\';
                quoted += ch;
            }
        }
        return quoted + "'";
    }
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (const char ch : name) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

std::string CommandWord(const std::string& name) {
    // The prefix has to go on before the quoting, because the shell strips quotes and vekcli would
    // still see the leading "-".
    return ShellWord(!name.empty() && name[0] == '-' ? "./" + name : name);
}

namespace {

// The first two lines: what was measured.
std::string MeasureText(int quality, double noise, double structure) {
    char line[128];
    std::snprintf(line, sizeof line, "JPEG quality: about %d\nNoise level: %.1f (%s)\n", quality, noise,
                  NoiseWords(noise, structure));
    return line;
}

}  // namespace

std::string SuggestionText(const std::string& input, const std::string& output, int quality, double noise,
                           int earlierQuality, double structure) {
    std::string text = MeasureText(quality, noise, structure);
    const int blocks = BlockQuality(quality, earlierQuality);
    if (blocks != quality) {
        char line[128];
        std::snprintf(line, sizeof line, "Saved before at JPEG quality about %d: its blocks are still there.\n",
                      blocks);
        text += line;
    }
    const std::vector<SuggestedStep> steps = SuggestedSteps(blocks, noise, structure);
    if (steps.empty()) return text + "Leave it as it is.\n";
    const std::string out = CommandWord(output);
    std::string in = CommandWord(input);
    for (const SuggestedStep& step : steps) {
        text.append("vekcli ").append(in).append(" ").append(out).append(" ").append(step.method->word);
        for (const int v : step.values) text.append(" ").append(std::to_string(v));
        text.append("\n");
        in = out;  // later steps work on the result in place
    }
    return text;
}

int SuggestMain(int argc, char** argv) {
    if (argc != 3) {
        std::printf(" Usage: vekcli --suggest infile\n");
        return 1;
    }
    const char* path = argv[2];
    std::optional<QuantTable> table;
    NoiseMeasure noise;
    int earlier = 0;  // a coarser earlier save's quality, 0: none
    {
        JpegDecoder decoder;
        // The coefficients, when they are needed, come from the same bytes: a pipe is read once.
        decoder.KeepInput();
        std::optional<RunFailure> failure = decoder.Open(path);
        // The table is the header's: read from the decoder before the rows end it.
        if (!failure) {
            WarnOfDeclaredSize(decoder, path);
            table = LuminanceTable(*decoder.Decompression());
        }
        // A file may hold the blocks of a coarser save before it, which its coefficients show:
        // they call for Deblock where its own tables call for none, and the reason is said.
        if (!failure && table && decoder.Input())
            earlier = EarlierSaveQuality(ReadCoefficients(*decoder.Input()).image);
        Image picture;
        if (!failure) {
            picture = AllocateImage(decoder.Width(), decoder.Height());
            if (!picture.pixels)
                failure =
                    RunFailure{RunFailure::Kind::kLoad,
                               {},
                               CannotRead(path, "not enough memory for a photo of " + std::to_string(decoder.Width()) +
                                                    " x " + std::to_string(decoder.Height()) + " pixels")};
        }
        if (!failure) {
            std::vector<std::uint8_t*> rows(static_cast<std::size_t>(picture.height));
            for (std::int32_t r = 0; r < picture.height; ++r) rows[static_cast<std::size_t>(r)] = picture.Row(r);
            if (!decoder.Read(rows.data(), picture.height)) failure = decoder.Failure();
        }
        if (failure) {
            Report(*failure);
            return 1;
        }
        noise = MeasureNoise(picture);
    }
    if (!table) {
        Report(
            RunFailure{RunFailure::Kind::kLoad, {}, CannotRead(path, "no quantisation table for its first component")});
        return 1;
    }
    const int quality = EstimateJpegQuality(*table);
    // A photo best left alone needs no name for a result.
    const std::optional<std::string> output =
        SuggestedSteps(BlockQuality(quality, earlier), noise.level, noise.structure).empty() ? SuggestedOutputName(path)
                                                                                             : FreeOutputName(path);
    if (!output) {
        std::fputs(MeasureText(quality, noise.level, noise.structure).c_str(), stdout);
        std::printf("No free name for the result: %s to %s all exist.\n",
                    CommandWord(SuggestedOutputName(path, 1)).c_str(),
                    CommandWord(SuggestedOutputName(path, kMaxOutputNumber)).c_str());
        return 1;
    }
    std::fputs(SuggestionText(path, *output, quality, noise.level, earlier, noise.structure).c_str(), stdout);
    return 0;
}
