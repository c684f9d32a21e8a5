// Guid: a 128-bit identifier of a class, an interface or a type library, written
// "{76378B51-5270-11CF-8C4C-0800095A653D}" (hexadecimal, either case when read).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::com {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    // Braces optional on reading; nullopt for anything else.
    static std::optional<Guid> parse(const std::string &text);
    // Upper case, with braces.
    std::string toString() const;
    bool operator==(const Guid &) const = default;
};

// The three interfaces every component layer client knows.
extern const Guid IID_Unknown;
extern const Guid IID_ClassFactory;
extern const Guid IID_Dispatch;

} // namespace platform::com
