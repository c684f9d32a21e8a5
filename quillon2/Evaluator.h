// Evaluator: arithmetic and logical expressions written as text, read by a hand-written
// tokenizer and a recursive-descent parser that climbs eleven precedence levels.
//
// Plain C++ with no other dependency, so it can be built alone (the fuzz target does).
// A syntax error never throws: evaluate() returns false with the value computed so far.
// An arithmetic failure (division by zero, a function outside its domain, a value that does
// not fit a 32-bit integer where one is needed, a number or result too large for a double)
// throws EvalFailure. Parentheses, unary
// operators and right operands nest at most kMaxDepth deep; deeper text is a syntax error.
// One object evaluates one expression at a time; the rnd sequence lives as long as it does.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillon2 {

struct EvalFailure : std::runtime_error {
    enum Kind { InvalidArgument = 5, Overflow = 6, DivisionByZero = 11 };
    EvalFailure(Kind k, const char *text) : std::runtime_error(text), kind(k) {}
    Kind kind;
};

class Evaluator {
public:
    static constexpr int kMaxDepth = 256;

    // True when the whole text was read as one expression without a syntax error.
    bool evaluate(std::u16string_view text, double *result);

private:
    void nextToken();
    void expect(std::u16string_view kind);
    double parse(int level);
    double primary();
    double function(const std::u16string &name, double v);
    double random(double v);

    std::u16string_view m_rest;
    std::u16string m_kind;
    std::u16string m_text;
    bool m_error = false;
    int m_depth = 0;
    uint32_t m_seed = 0x50000;
    double m_last = 0;
    bool m_haveLast = false;
};

// The toolkit's conversion to a 32-bit integer: nearest, halves to even; throws Overflow.
int32_t evalToLong(double v);

} // namespace quillon2
