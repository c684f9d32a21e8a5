// ProcessorNames: the names Processor.Name gives to the processor type numbers.
#pragma once

#include <QString>

namespace quillon2 {

inline QString processorName(long type)
{
    switch (type) {
    case 386: return QStringLiteral("Intel 386");
    case 486: return QStringLiteral("Intel 486");
    case 586: return QStringLiteral("Intel Pentium");
    case 601: return QStringLiteral("PowerPC 601");
    case 603: return QStringLiteral("PowerPC 603");
    case 604: return QStringLiteral("PowerPC 604");
    case 620: return QStringLiteral("PowerPC 620");
    case 860: return QStringLiteral("Intel 860");
    case 2000: return QStringLiteral("Mips R2000");
    case 3000: return QStringLiteral("Mips R3000");
    case 4000: return QStringLiteral("Mips R4000");
    case 21064: return QStringLiteral("Alpha 21064");
    }
    return QStringLiteral("Inconnu");
}

// The type number for a kernel machine name (uname -m): the 32-bit x86 family by its
// generation, 64-bit x86 as 8664 (a number the name table does not know), others 0.
inline long processorType(const QString &machine)
{
    if (machine == QLatin1String("i386"))
        return 386;
    if (machine == QLatin1String("i486"))
        return 486;
    if (machine == QLatin1String("i586") || machine == QLatin1String("i686"))
        return 586;
    if (machine == QLatin1String("x86_64"))
        return 8664;
    if (machine.startsWith(QLatin1String("alpha")))
        return 21064;
    return 0;
}

} // namespace quillon2
