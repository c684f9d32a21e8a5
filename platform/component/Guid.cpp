/*
 * Reads and writes the text form of 128-bit identifiers and defines the well-known interface ones.
 * parse() checks the layout, collects 16 bytes in text order and assembles the fields from them;
 * toString() prints the fields in that same order, so its result parses back to an equal Guid.
 */
#include "platform/component/Guid.h"

#include <cstdio>

namespace platform::com {

const Guid IID_Unknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const Guid IID_ClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const Guid IID_Dispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

std::optional<Guid> Guid::parse(const std::string &text)
{
    std::string s = text;
    // Both braces or neither: with just one the length is 37 and the next test refuses it.
    if (s.size() == 38 && s.front() == '{' && s.back() == '}')
        s = s.substr(1, 36);
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return std::nullopt;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    uint8_t bytes[16];
    int n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            continue;
        // The groups have 8, 4, 4, 4 and 12 digits, all even, so a pair never crosses a hyphen or
        // runs past the end. "C0" gives 12 * 16 + 0 = 192.
        const int h = hex(s[i]), l = hex(s[i + 1]);
        if (h < 0 || l < 0)
            return std::nullopt;
        bytes[n++] = static_cast<uint8_t>(h * 16 + l);
        ++i;
    }
    Guid g;
    // Shifting makes the first byte the highest on any machine: 00 02 04 00 becomes 0x00020400.
    g.data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    g.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.data4[i] = bytes[8 + i];
    return g;
}

std::string Guid::toString() const
{
    // The text takes 38 characters and a terminating zero, which fits in 40.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3, data4[0],
                  data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return buf;
}

} // namespace platform::com
