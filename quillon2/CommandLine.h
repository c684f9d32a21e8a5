// CommandLine: splits a command line into words the way a POSIX shell does, without running
// a shell: blanks separate words; '...' keeps everything literally; "..." keeps everything
// but a backslash before " \ $ ` or a line end; a backslash outside quotes keeps the next
// character. Nothing is expanded ($, *, ~ stay as they are).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillon2 {

class CommandLine {
public:
    // nullopt for an unclosed quote or a trailing backslash.
    static std::optional<std::vector<std::string>> split(const std::string &line);
};

} // namespace quillon2
