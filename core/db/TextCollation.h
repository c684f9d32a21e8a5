// Text comparison of the catalogue: no difference between upper and lower case, for every
// letter (accented and non-Latin ones too), with accented letters sorted beside their base
// letter. Two levels: first the letters without case or accents, then, to break ties, the
// case-folded letters with their accents. So "ecole" < "École" == "école" < "ecolf", and
// only texts that differ in case alone compare equal.
//
// Registered on every connection as the collation KORVANE_NOCASE; stored-query ordering and
// comparisons on text fields use it. The file itself never names it.
#pragma once

#include <QStringView>

struct sqlite3;

namespace korvane::db {

inline constexpr const char *TextCollationName = "KORVANE_NOCASE";

// <0, 0, >0 like strcmp.
int compareText(QStringView a, QStringView b);
int compareTextUtf8(const char *a, int aBytes, const char *b, int bBytes);

// Per character: the case-folded character, and its primary key (case-folded base letter
// without accents; 0 for a combining mark, which the first level ignores).
char32_t foldedChar(char32_t c);
char32_t primaryKey(char32_t c);
// Order of single characters under the comparison above.
int compareChar(char32_t a, char32_t b);

// Decodes one code point of UTF-8 at `p` (< end) and advances p; malformed bytes give U+FFFD.
char32_t decodeUtf8(const unsigned char *&p, const unsigned char *end);
// Same for UTF-16, surrogate pairs joined.
char32_t decodeUtf16(const char16_t *&p, const char16_t *end);

bool installTextCollation(sqlite3 *db);

} // namespace korvane::db
