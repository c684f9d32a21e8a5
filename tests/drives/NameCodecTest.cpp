/*
 * Turns file names from raw bytes into stored strings and back, and checks that no byte is lost on
 * the way. The display form is a separate step that may lose information, so names go back to disk
 * from the stored form.
 */
#include "core/drives/NameCodec.h"

#include <gtest/gtest.h>

using namespace korvane;

TEST(NameCodec, EveryNameRoundTripsAndShowsReplacementCharacters)
{
    struct Case {
        QByteArray bytes;
        const char *shown; // UTF-8 of the display form
    };
    // Each undecodable byte shows as one replacement character, so the three-byte surrogate gives
    // three.
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"}, // é and an emoji
        {"latin1-\xe9t\xe9", "latin1-\xef\xbf\xbdt\xef\xbf\xbd"},         // Latin-1 bytes
        {"\xc0\xaf-overlong", "\xef\xbf\xbd\xef\xbf\xbd-overlong"},
        {"\xed\xa0\x80-surrogate", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd-surrogate"},
        {"cut\xe2\x82", "cut\xef\xbf\xbd\xef\xbf\xbd"},                   // truncated sequence
        {"pua-\xef\x9e\x80", "pua-\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // a real U+F780
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const QString stored = nameFromBytes(c.bytes);
        EXPECT_EQ(nameToBytes(stored), c.bytes);
        EXPECT_EQ(displayName(stored), QString::fromUtf8(c.shown));
    }
    // Valid UTF-8 is stored as ordinary text.
    EXPECT_EQ(nameFromBytes(QByteArray("caf\xc3\xa9")), QString::fromUtf8("caf\xc3\xa9"));
}
