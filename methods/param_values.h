#pragma once
// A method's parameters as it uses them: the slots read by the rules its entry declares
// (method_params.h), and a kernel's settings made from them. Every method, caller and kernel
// goes through these two, so a slot means the same everywhere.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "methods/method_params.h"
#include "methods/slots.h"

// The values in use, in slot order; past a method's parameters, 0.
using ParamValues = std::array<std::int32_t, std::tuple_size_v<Slots>>;

// Each slot as its parameter reads it: an omitted one takes its default (or the value in use
// of the parameter it names), a signed one its 8 bits as -128 to 127, a held one stays within
// its range.
constexpr ParamValues ValuesInUse(std::span<const MethodParam> params, const Slots& given) {
    ParamValues values{};
    for (std::size_t i = 0; i < params.size() && i < values.size(); ++i) {
        const MethodParam& p = params[i];
        const std::uint8_t slot = given[i];
        std::int32_t v = slot;
        if (slot == kOmitted)
            v = p.omittedTakes >= 0 ? values[static_cast<std::size_t>(p.omittedTakes)] : p.defaultValue;
        else if (p.readSigned)
            v = static_cast<std::int8_t>(slot);
        if (p.held) v = std::clamp<std::int32_t>(v, p.min, p.max);
        values[i] = v;
    }
    return values;
}

// Parameters of a kernel's settings: its leading std::int32_t members, one per parameter in slot
// order. A settings type with values derived from them names those leading members `Params`
// (a base of its own) and derives the rest in its member initialisers.
template <class Settings>
struct SettingsParams {
    using Type = Settings;
};
template <class Settings>
requires requires { typename Settings::Params; }
struct SettingsParams<Settings> {
    using Type = typename Settings::Params;
};

// The parameters a kernel's settings hold: the method table holds this against its entry's
// parameters, so that a parameter without its member (or a member without its parameter) stops
// the build.
template <class Settings>
constexpr std::size_t SettingsFields() {
    using P = typename SettingsParams<Settings>::Type;
    static_assert(std::is_aggregate_v<P> && std::is_standard_layout_v<P> && sizeof(P) % sizeof(std::int32_t) == 0,
                  "a kernel's parameters are std::int32_t members only");
    return sizeof(P) / sizeof(std::int32_t);
}

// A kernel's settings from the values in use: the parameters' members in slot order, then what
// the settings derive from them.
template <class Settings>
constexpr Settings SettingsFrom(const ParamValues& values) {
    using P = typename SettingsParams<Settings>::Type;
    const P params = [&]<std::size_t... I>(std::index_sequence<I...>) { return P{values[I]...}; }
    (std::make_index_sequence<SettingsFields<Settings>()>());
    if constexpr (std::is_same_v<P, Settings>)
        return params;
    else
        return Settings{params};
}

template <class Settings>
constexpr Settings SettingsFrom(std::span<const MethodParam> params, const Slots& given) {
    return SettingsFrom<Settings>(ValuesInUse(params, given));
}
