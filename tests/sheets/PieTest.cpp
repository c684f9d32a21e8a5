// The pie of the volume sheet, drawn to an image: the colours of the top's slices and of the
// front wall at chosen directions, so that a wrong angle or a wrong branch shows.
#include "PiePoints.h"

#include "ui/sheets/Draw3DPie.h"

#include <QPainter>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

Q_DECLARE_METATYPE(QList<QColor>)

class PieTest : public QObject {
    Q_OBJECT

    static constexpr int cx = 166, cy = 44, r = 70;
    const QColor background{0xC0, 0xC0, 0xC0};

    QImage draw(int percent) const
    {
        QImage image(333, 89, QImage::Format_RGB32);
        image.fill(background);
        QPainter p(&image);
        Draw3DPie(p, percent, cx, cy, r);
        return image;
    }

private slots:
    void colours_data()
    {
        QTest::addColumn<int>("percent");
        // Top at 45, 135, 198, 225, 315 degrees; wall at 200, 240, 300, 340 degrees.
        QTest::addColumn<QList<QColor>>("top");
        QTest::addColumn<QList<QColor>>("wall");
        const QColor B = kBlue, M = kMagenta, dB = kDarkBlue, dM = kDarkMagenta;
        QTest::newRow("0 % free: all used") << 0 << QList<QColor>{B, B, B, B, B} << QList<QColor>{dB, dB, dB, dB};
        QTest::newRow("10 %: a thin free slice after 9 o'clock")
            << 10 << QList<QColor>{B, B, M, B, B} << QList<QColor>{dM, dB, dB, dB};
        QTest::newRow("25 %: the lower left quarter")
            << 25 << QList<QColor>{B, B, M, M, B} << QList<QColor>{dM, dM, dB, dB};
        QTest::newRow("40 %: free up to 324 degrees")
            << 40 << QList<QColor>{B, B, M, M, M} << QList<QColor>{dM, dM, dM, dB};
        QTest::newRow("50 %: lower half free, wall all free")
            << 50 << QList<QColor>{B, B, M, M, M} << QList<QColor>{dM, dM, dM, dM};
        QTest::newRow("75 %: free from 9 o'clock round to 12 o'clock")
            << 75 << QList<QColor>{M, B, M, M, M} << QList<QColor>{dM, dM, dM, dM};
        QTest::newRow("100 %: all free") << 100 << QList<QColor>{M, M, M, M, M} << QList<QColor>{dM, dM, dM, dM};
    }

    void colours()
    {
        QFETCH(int, percent);
        QFETCH(QList<QColor>, top);
        QFETCH(QList<QColor>, wall);
        const QImage image = draw(percent);
        const double topAngles[] = {45, 135, 198, 225, 315};
        const double wallAngles[] = {200, 240, 300, 340};
        for (int i = 0; i < 5; ++i) {
            const QPoint p = topPoint(cx, cy, r, topAngles[i]);
            QVERIFY2(
                colourAt(image, p) == top[i],
                qPrintable(QStringLiteral("top at %1 degrees: %2").arg(topAngles[i]).arg(colourAt(image, p).name())));
        }
        for (int i = 0; i < 4; ++i) {
            const QPoint p = wallPoint(cx, cy, r, wallAngles[i]);
            QVERIFY2(
                colourAt(image, p) == wall[i],
                qPrintable(QStringLiteral("wall at %1 degrees: %2").arg(wallAngles[i]).arg(colourAt(image, p).name())));
        }
    }

    void outlineAndSidesAreBlack()
    {
        const QImage image = draw(30);
        const QColor black(0, 0, 0);
        // Curves land on the pixel next to their exact place or on it.
        auto blackNear = [&](int x, int y) {
            return colourAt(image, QPoint(x, y)) == black || colourAt(image, QPoint(x, y - 1)) == black;
        };
        // The rim of the top at 12 o'clock, the lower front edge at 6 o'clock, the two sides.
        QVERIFY(blackNear(cx, cy - 10 - 28));
        QVERIFY(blackNear(cx, cy + 28));
        QCOMPARE(colourAt(image, QPoint(cx - r, cy - 5)), black);
        QCOMPARE(colourAt(image, QPoint(cx + r, cy - 5)), black);
        // Nothing outside the cylinder is touched.
        QCOMPARE(colourAt(image, QPoint(cx - r - 3, cy)), background);
        QCOMPARE(colourAt(image, QPoint(cx, cy + 28 + 3)), background);
        QCOMPARE(colourAt(image, QPoint(cx, cy - 10 - 28 - 3)), background);
    }
};

QTEST_MAIN(PieTest)
#include "PieTest.moc"
