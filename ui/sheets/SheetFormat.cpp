#include "ui/sheets/SheetFormat.h"

#include "core/catalogue/RowFormat.h"
#include "core/common/Texts.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {
// Far beyond any disk, and inside qint64, so the conversions below are defined.
constexpr double kLimit = 9.0e15;
double bounded(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -kLimit, kLimit); }
} // namespace

QString sheetNumber(double value) { return digitGroups(static_cast<qint64>(std::round(bounded(value)))); }

QString sheetMegabytes(double bytes, const QLocale &locale)
{
    const qint64 cents = static_cast<qint64>(std::round(bounded(bytes / 1024000.0 * 100.0)));
    const qint64 whole = std::abs(cents) / 100, fraction = std::abs(cents) % 100;
    return (cents < 0 ? QStringLiteral("-") : QString()) + digitGroups(whole) + locale.decimalPoint()
           + QStringLiteral("%1").arg(fraction, 2, 10, QChar(u'0'));
}

QString volumeIdText(qint32 volId)
{
    return QStringLiteral("%1").arg(static_cast<quint32>(volId), 8, 16, QChar(u'0')).toUpper();
}

int freePercent(double freeSize, double totalSize)
{
    if (!(totalSize > 0))
        return 0;
    // nearbyint rounds a half to the even neighbour in the default rounding mode.
    return static_cast<int>(std::nearbyint(std::clamp(freeSize * 100 / totalSize, -1.0e9, 1.0e9)));
}

QString volumeDateText(const QDateTime &when)
{
    QString text = FormatDate(when, LoadText(text::LongDatePattern));
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace korvane
