/*
 * Splits a line in one pass from left to right, gathering the current word in w, while inWord
 * tells an empty word from no word at all.
 */
#include "quillon2/CommandLine.h"

namespace quillon2 {

std::optional<std::vector<std::string>> CommandLine::split(const std::string &line)
{
    std::vector<std::string> words;
    std::string w;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(std::move(w));
            // A moved-from string has an unspecified value, so it is emptied before the next word
            // begins.
            w.clear();
            inWord = false;
            continue;
        }
        // Set before a quote is looked at, so that '' or "" standing alone still gives an empty
        // word.
        inWord = true;
        if (c == '\\') {
            if (++i >= line.size())
                return std::nullopt;
            if (line[i] != '\n')
                w += line[i];
        } else if (c == '\'') {
            const size_t end = line.find('\'', i + 1);
            if (end == std::string::npos)
                return std::nullopt;
            w += line.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= line.size())
                    return std::nullopt;
                if (line[i] == '"')
                    break;
                // Before other characters the backslash itself is kept: "a\b" in quotes gives
                // three characters.
                if (line[i] == '\\' && i + 1 < line.size()
                    && (line[i + 1] == '"' || line[i + 1] == '\\' || line[i + 1] == '$' || line[i + 1] == '`'
                        || line[i + 1] == '\n')) {
                    if (line[++i] != '\n')
                        w += line[i];
                } else {
                    w += line[i];
                }
            }
        } else {
            w += c;
        }
    }
    if (inWord)
        words.push_back(std::move(w));
    return words;
}

} // namespace quillon2
