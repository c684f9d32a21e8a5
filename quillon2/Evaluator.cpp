/*
 * Computes the value of an expression while reading it, without building a tree. evaluate() loads
 * the text and the first token; parse() takes an operand from primary() and folds in operators as
 * long as they bind tightly enough, and primary() calls parse() again for signs, parentheses and
 * function arguments. m_kind and m_text hold the token not yet used, m_rest the text after it. A
 * syntax error sets m_error, which ends the operator loops, while an arithmetic failure leaves
 * through EvalFailure.
 */
#include "quillon2/Evaluator.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quillon2 {

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }
bool isLetter(char16_t c) { return c >= u'a' && c <= u'z'; }

// A higher number binds tighter. -1 means the token is no binary operator, for example ")" or the
// end of the text, and stops the loop in parse().
int precedence(std::u16string_view k)
{
    if (k == u"^")
        return 11;
    if (k == u"*" || k == u"/")
        return 10;
    if (k == u"\\")
        return 9;
    if (k == u"mod")
        return 8;
    if (k == u"+" || k == u"-")
        return 7;
    if (k == u"=" || k == u"<" || k == u">" || k == u"<>" || k == u"<=" || k == u">=")
        return 6;
    if (k == u"and")
        return 5;
    if (k == u"or")
        return 4;
    if (k == u"xor")
        return 3;
    if (k == u"eqv")
        return 2;
    if (k == u"imp")
        return 1;
    return -1;
}

double checked(double v)
{
    if (std::isnan(v))
        throw EvalFailure(EvalFailure::InvalidArgument, "Invalid procedure call or argument");
    if (std::isinf(v))
        throw EvalFailure(EvalFailure::Overflow, "Overflow");
    return v;
}

// True is -1, which has all bits set, so the bitwise operators also work as logical ones: not
// (1=1) is ~(-1) = 0.
double truth(bool b) { return b ? -1.0 : 0.0; }

} // namespace

int32_t evalToLong(double v)
{
    const double r = std::nearbyint(v);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too;
    // the cast below is undefined outside this range.
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        throw EvalFailure(EvalFailure::Overflow, "Overflow");
    return static_cast<int32_t>(r);
}

void Evaluator::nextToken()
{
    m_kind.clear();
    m_text.clear();
    size_t i = 0;
    while (i < m_rest.size() && (m_rest[i] == u' ' || m_rest[i] == u'\t' || m_rest[i] == u'\r' || m_rest[i] == u'\n'))
        ++i;
    m_rest.remove_prefix(i);
    if (m_rest.empty())
        return; // kind "" at the end
    const char16_t c = m_rest[0];
    const char16_t lc = asciiLower(c);
    size_t n = 1;
    // There is no exponent form: "1e5" reads as the number 1 and then the name e5, which is a
    // syntax error.
    if (isDigit(c) || c == u'.') {
        while (n < m_rest.size() && (isDigit(m_rest[n]) || m_rest[n] == u'.'))
            ++n;
        m_kind = u"num";
        m_text = m_rest.substr(0, n);
    } else if (isLetter(lc) || c == u'_') {
        m_text = lc;
        while (n < m_rest.size()) {
            const char16_t d = asciiLower(m_rest[n]);
            if (!isLetter(d) && !isDigit(d) && d != u'_')
                break;
            m_text += d;
            ++n;
        }
        m_kind = u"id";
        // A word operator gets its own kind, so it can never be taken for a function name.
        for (const char16_t *w : {u"and", u"eqv", u"imp", u"mod", u"not", u"or", u"xor"})
            if (m_text == w)
                m_kind = w;
    } else if (c == u'<' || c == u'>') {
        m_kind = c;
        if (m_rest.size() > 1 && (m_rest[1] == u'=' || m_rest[1] == u'>')) {
            m_kind += m_rest[1];
            n = 2;
        }
    } else {
        m_kind = c;
    }
    m_rest.remove_prefix(n);
    if (m_text.empty())
        m_text = m_kind;
}

void Evaluator::expect(std::u16string_view kind)
{
    // Reading goes on after a mismatch; the flag alone makes evaluate() return false.
    if (m_kind != kind)
        m_error = true;
    nextToken();
}

double Evaluator::primary()
{
    if (m_kind == u"num") {
        // As far as the text forms a decimal number: "1.2.3" is 1.2, "." is 0.
        std::string ascii(m_text.begin(), m_text.end());
        const size_t dot = ascii.find('.');
        if (dot != std::string::npos) {
            const size_t second = ascii.find('.', dot + 1);
            if (second != std::string::npos)
                ascii.resize(second);
        }
        double v = 0;
        // from_chars ignores the locale, so the decimal sign is a point everywhere.
        const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v, std::chars_format::fixed);
        if (r.ec == std::errc::result_out_of_range) {
            // Too large for a double, or so small it is 0: only the first has a digit other
            // than 0 before the point.
            const size_t point = std::min(ascii.find('.'), ascii.size());
            if (ascii.find_first_not_of('0') < point)
                throw EvalFailure(EvalFailure::Overflow, "Overflow");
            v = 0;
        } else if (r.ec != std::errc()) {
            v = 0;
        }
        nextToken();
        return v;
    }
    if (m_kind == u"-") {
        nextToken();
        // Level 11 lets only ^ into the operand: -2^2 is -(2^2) = -4, but -2*3 is (-2)*3.
        return -parse(11);
    }
    if (m_kind == u"not") {
        nextToken();
        // Level 6 takes in arithmetic and comparisons but not "and": not 1=2 is not (1=2), that is
        // ~0 = -1.
        return ~evalToLong(parse(6));
    }
    if (m_kind == u"(") {
        nextToken();
        const double v = parse(1);
        expect(u")");
        return v;
    }
    if (m_kind == u"id") {
        // Copied because the next call overwrites m_text.
        const std::u16string name = m_text;
        nextToken();
        expect(u"(");
        const double v = parse(1);
        expect(u")");
        return function(name, v); // applied even after a syntax error on the way
    }
    m_error = true;
    return 0;
}

double Evaluator::parse(int level)
{
    if (++m_depth > kMaxDepth) {
        m_error = true;
        --m_depth;
        return 0;
    }
    double v = primary();
    while (!m_error) {
        const int p = precedence(m_kind);
        if (p < 0 || p < level)
            break;
        const std::u16string op = m_kind;
        nextToken();
        // One level higher for the right side makes equal operators group from the left: 8-3-2 is
        // (8-3)-2 = 3, and 2^3^2 is 8^2 = 64.
        const double r = parse(p + 1);
        if (op == u"^") {
            // pow() would give infinity here, which checked() would report as Overflow instead.
            if (v == 0 && r < 0)
                throw EvalFailure(EvalFailure::InvalidArgument, "Invalid procedure call or argument");
            v = checked(std::pow(v, r));
        } else if (op == u"*") {
            v = checked(v * r);
        } else if (op == u"/") {
            if (r == 0)
                throw EvalFailure(EvalFailure::DivisionByZero, "Division by zero");
            v = checked(v / r);
        } else if (op == u"\\" || op == u"mod") {
            const int64_t a = evalToLong(v), b = evalToLong(r);
            if (b == 0)
                throw EvalFailure(EvalFailure::DivisionByZero, "Division by zero");
            v = static_cast<double>(op == u"mod" ? a % b : a / b);
            if (v > 2147483647.0) // -2147483648 \ -1
                throw EvalFailure(EvalFailure::Overflow, "Overflow");
        } else if (op == u"+") {
            v = checked(v + r);
        } else if (op == u"-") {
            v = checked(v - r);
        } else if (op == u"=") {
            v = truth(v == r);
        } else if (op == u"<") {
            v = truth(v < r);
        } else if (op == u">") {
            v = truth(v > r);
        } else if (op == u"<>") {
            v = truth(v != r);
        } else if (op == u"<=") {
            v = truth(v <= r);
        } else if (op == u">=") {
            v = truth(v >= r);
        } else {
            const int32_t a = evalToLong(v), b = evalToLong(r);
            if (op == u"and")
                v = a & b;
            else if (op == u"or")
                v = a | b;
            else if (op == u"xor")
                v = a ^ b;
            else if (op == u"eqv")
                v = ~(a ^ b);
            else
                v = ~a | b; // imp
        }
    }
    --m_depth;
    return v;
}

double Evaluator::random(double v)
{
    // A negative argument gives the same number each time and leaves m_seed alone, so the sequence
    // later goes on where it stopped. The top 24 bits of the hash divided by 2^24 give a value
    // from 0 to just under 1.
    if (v < 0) {
        // Depends only on v: a hash of its bits.
        uint64_t bits = 0;
        static_assert(sizeof bits == sizeof v);
        __builtin_memcpy(&bits, &v, sizeof v);
        bits ^= bits >> 33;
        bits *= 0xff51afd7ed558ccdULL;
        bits ^= bits >> 33;
        m_last = static_cast<double>(bits >> 40) / 16777216.0;
    } else if (v > 0 || !m_haveLast) {
        // A positive argument takes the next number. Zero repeats the last one, except on the
        // first call, when there is none to repeat.
        m_seed = (m_seed * 1140671485u + 12820163u) & 0xFFFFFFu; // 24-bit linear congruence
        m_last = static_cast<double>(m_seed) / 16777216.0;
    }
    m_haveLast = true;
    return m_last;
}

double Evaluator::function(const std::u16string &name, double v)
{
    const auto domain = [] { return EvalFailure(EvalFailure::InvalidArgument, "Invalid procedure call or argument"); };
    if (name == u"abs")
        return std::fabs(v);
    if (name == u"atn")
        return std::atan(v);
    if (name == u"cos")
        return checked(std::cos(v));
    if (name == u"sin")
        return checked(std::sin(v));
    if (name == u"tan")
        return checked(std::tan(v));
    if (name == u"exp")
        return checked(std::exp(v));
    // The two differ below zero: for -2.5 fix gives -2 and int gives -3.
    if (name == u"fix")
        return std::trunc(v);
    if (name == u"int")
        return std::floor(v);
    if (name == u"log") {
        if (v <= 0)
            throw domain();
        return std::log(v);
    }
    if (name == u"rnd")
        return random(v);
    if (name == u"sgn")
        return v > 0 ? 1 : (v < 0 ? -1 : 0);
    if (name == u"sqr") {
        if (v < 0)
            throw domain();
        return std::sqrt(v);
    }
    // An unknown name is found only after its argument was computed, so a division by zero inside
    // the argument throws first.
    m_error = true;
    return 0;
}

bool Evaluator::evaluate(std::u16string_view text, double *result)
{
    // Needed for each text: an EvalFailure leaves parse() without lowering m_depth again. The seed
    // is kept, so rnd goes on across calls.
    m_error = false;
    m_depth = 0;
    m_rest = text;
    nextToken();
    *result = parse(1);
    // A token left over means that the text holds more than one expression, as in "1 2".
    if (!m_kind.empty() && !m_error)
        m_error = true;
    return !m_error;
}

} // namespace quillon2
