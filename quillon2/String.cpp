#include "quillon2/String.h"

namespace quillon2 {

namespace {

// Spaces only, as the toolkit's trimming does (tabs and line ends stay).
QString trimSpaces(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == u' ')
        ++b;
    while (e > b && s[e - 1] == u' ')
        --e;
    return s.mid(b, e - b);
}

// The scrambler's starting code, used at the first position of each pass.
constexpr char16_t kCryptStart = 0x4B; // "K"

// Codes a step may produce. Everything else is excluded, so printable input stays printable
// and the result can be stored as an INI value: no control codes, no space, none of "[", "]",
// "=" and ";" (section, key and value separators and the comment mark), no DEL and no C1
// controls, no soft hyphen, nothing outside Latin-1 (the narrow code page's range).
bool cryptAllowed(uint32_t c)
{
    if (c >= 33 && c <= 126)
        return c != '[' && c != ']' && c != '=' && c != ';';
    return c >= 160 && c <= 255 && c != 173;
}

char16_t cryptStep(char16_t c, uint32_t key)
{
    const uint32_t r = static_cast<uint32_t>(c) ^ key;
    return cryptAllowed(r) ? static_cast<char16_t>(r) : c;
}

} // namespace

String::String() : ServerObject(ClassKind::String)
{
    method("TrimNulls", 1, 1, [](Args &a) { return Variant(trimNulls(a[0].toText())); });
    method("BasToCStr", 1, 1, [](Args &a) { return Variant(basToCStr(a[0].toText())); });
    method("CryptMS", 1, 1, [](Args &a) { return Variant(cryptMS(a[0].toText())); });
    method("CStrtoBas", 1, 1, [](Args &a) { return Variant(cStrToBas(a[0].toText())); });
}

QString String::trimNulls(const QString &s)
{
    QString r = s;
    r.replace(QChar(0), u' ');
    return trimSpaces(r);
}

QString String::basToCStr(const QString &s) { return s + QChar(0); }

QString String::cStrToBas(const QString &s)
{
    const qsizetype nul = s.indexOf(QChar(0));
    return nul < 0 ? s : trimSpaces(s.left(nul));
}

QString String::cryptMS(const QString &s)
{
    const qsizetype n = s.size();
    std::u16string t(static_cast<size_t>(n), u'\0');
    for (qsizetype i = 0; i < n; ++i) // one code for one code, so the length stays
        t[static_cast<size_t>(i)] = s[i].toUpper().unicode();
    const uint32_t len = static_cast<uint32_t>(n);
    auto transform = [&](qsizetype i, bool first, char16_t neighbour) {
        char16_t &c = t[static_cast<size_t>(i)];
        c = cryptStep(c, len);
        if (!first)
            c = cryptStep(c, static_cast<uint32_t>(i)); // the position number (from 1) minus 1
        c = cryptStep(c, first ? kCryptStart : neighbour);
    };
    for (qsizetype i = 0; i < n; ++i)
        transform(i, i == 0, i > 0 ? t[static_cast<size_t>(i - 1)] : 0);
    if (n > 1)
        for (qsizetype i = n - 1; i >= 0; --i)
            transform(i, i == n - 1, i < n - 1 ? t[static_cast<size_t>(i + 1)] : 0);
    return QString::fromStdU16String(t);
}

} // namespace quillon2
