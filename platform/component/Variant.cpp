#include "platform/component/Variant.h"

#include "platform/component/AutomationError.h"
#include "platform/component/Dispatch.h"

#include <cmath>

namespace platform::com {

Variant::Variant(Dispatch *object) : m_type(VarType::Object), m_object(object)
{
    if (m_object)
        m_object->addRef();
}

Variant Variant::integer(int16_t v)
{
    Variant r;
    r.m_type = VarType::Integer;
    r.m_int = v;
    return r;
}

Variant Variant::byte(uint8_t v)
{
    Variant r;
    r.m_type = VarType::Byte;
    r.m_int = v;
    return r;
}

// True is stored as -1, so it converts to the number -1: toInteger gives -1, while toByte throws
// Overflow because -1 is below 0.
Variant Variant::boolean(bool v)
{
    Variant r;
    r.m_type = VarType::Boolean;
    r.m_int = v ? -1 : 0;
    return r;
}

Variant Variant::missing()
{
    Variant r;
    r.m_type = VarType::Missing;
    return r;
}

// The type stays Empty, since type() and the conversions look at the target instead. The target is
// not owned, and clear() merely forgets the pointer.
Variant Variant::ref(Variant *target)
{
    Variant r;
    r.m_ref = target;
    return r;
}

// Copying a by-reference Variant gives another reference to the same target; value() is the way to
// get a separate copy of the target.
Variant::Variant(const Variant &o)
    : m_type(o.m_type), m_int(o.m_int), m_double(o.m_double), m_text(o.m_text), m_object(o.m_object), m_ref(o.m_ref)
{
    if (m_object)
        m_object->addRef();
}

Variant::Variant(Variant &&o) noexcept
    : m_type(o.m_type), m_int(o.m_int), m_double(o.m_double), m_text(std::move(o.m_text)), m_object(o.m_object),
      m_ref(o.m_ref)
{
    // The source must forget the object, or its destructor would release the reference that now
    // belongs to this Variant.
    o.m_object = nullptr;
    o.m_type = VarType::Empty;
    o.m_ref = nullptr;
}

Variant &Variant::operator=(const Variant &o)
{
    if (this != &o) {
        // The copy takes its object reference before the move assignment releases the old one, so
        // an object held by both sides never drops to zero references in between.
        Variant copy(o);
        *this = std::move(copy);
    }
    return *this;
}

Variant &Variant::operator=(Variant &&o) noexcept
{
    if (this != &o) {
        clear();
        m_type = o.m_type;
        m_int = o.m_int;
        m_double = o.m_double;
        m_text = std::move(o.m_text);
        m_object = o.m_object;
        m_ref = o.m_ref;
        o.m_object = nullptr;
        o.m_type = VarType::Empty;
        o.m_ref = nullptr;
    }
    return *this;
}

Variant::~Variant() { clear(); }

// Leaves m_int and m_double as they are; with the type Empty they are not read.
void Variant::clear()
{
    if (m_object)
        m_object->release();
    m_object = nullptr;
    m_ref = nullptr;
    m_type = VarType::Empty;
    m_text.clear();
}

bool Variant::isNumber() const
{
    switch (type()) {
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte:
    case VarType::Double:
    case VarType::Boolean: return true;
    default: return false;
    }
}

double roundHalfEven(double v)
{
    return std::nearbyint(v); // the default rounding mode is to nearest, ties to even
}

namespace {

double textToDouble(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    double d = 0;
    // Hexadecimal text is read as a signed 32-bit number: "&hFFFFFFFF" gives -1 and "&h7FFFFFFF"
    // gives 2147483647. More than 32 bits, as in "&h100000000", is a TypeMismatch.
    if (t.startsWith(QLatin1String("&h"), Qt::CaseInsensitive)) {
        const qlonglong n = t.mid(2).toLongLong(&ok, 16);
        d = ok && n <= 0xffffffffLL ? static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(n))) : 0;
        ok = ok && n <= 0xffffffffLL;
    } else if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        return -1;
    } else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        return 0;
    } else {
        d = t.toDouble(&ok); // "C" rules: "." decimal point, optional exponent
    }
    // Text that parses to infinity or NaN is refused along with text that is no number; an empty
    // text ends here too.
    if (!ok || !std::isfinite(d))
        throw AutomationError::standard(err::TypeMismatch);
    return d;
}

int64_t toRangedInt(double d, int64_t lo, int64_t hi)
{
    // Rounds before the range check, so for a 16-bit result 32767.4 fits as 32767, while 32767.5
    // goes to the even 32768 and throws Overflow.
    const double r = roundHalfEven(d);
    // Written as a negated "inside the range", because each comparison with NaN is false and NaN
    // must end in Overflow rather than reach the cast.
    if (!(r >= static_cast<double>(lo) && r <= static_cast<double>(hi)))
        throw AutomationError::standard(err::Overflow);
    return static_cast<int64_t>(r);
}

} // namespace

double Variant::toDouble() const
{
    const Variant &v = deref();
    switch (v.m_type) {
    case VarType::Empty: return 0;
    case VarType::Missing: throw AutomationError::standard(err::ArgumentNotOptional);
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte:
    case VarType::Boolean: return v.m_int;
    case VarType::Double: return v.m_double;
    case VarType::Text: return textToDouble(v.m_text);
    case VarType::Object: throw AutomationError::standard(err::TypeMismatch);
    }
    return 0;
}

int32_t Variant::toLong() const { return static_cast<int32_t>(toRangedInt(toDouble(), INT32_MIN, INT32_MAX)); }

int16_t Variant::toInteger() const { return static_cast<int16_t>(toRangedInt(toDouble(), INT16_MIN, INT16_MAX)); }

uint8_t Variant::toByte() const { return static_cast<uint8_t>(toRangedInt(toDouble(), 0, 255)); }

bool Variant::toBool() const
{
    const Variant &v = deref();
    if (v.m_type == VarType::Double)
        return v.m_double != 0;
    return toDouble() != 0;
}

QString formatNumber(double v)
{
    if (v == 0)
        return QStringLiteral("0");
    if (!std::isfinite(v))
        return std::isnan(v) ? QStringLiteral("NaN")
                             : (v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
    // The decimals are chosen to leave 15 significant digits: 1234.5 has magnitude 3 and gets 11
    // decimals, which the trimming below cuts back to "1234.5". In the same way 0.1 + 0.2 prints
    // as "0.3".
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    const int decimals = std::max(0, 14 - magnitude);
    QString s = QString::number(v, 'f', std::min(decimals, 340));
    // Zeros are trimmed only behind a decimal point; otherwise a large whole number printed with
    // no decimals would lose digits.
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

QString Variant::toText() const
{
    const Variant &v = deref();
    switch (v.m_type) {
    case VarType::Empty: return QString();
    case VarType::Missing: throw AutomationError::standard(err::ArgumentNotOptional);
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte: return QString::number(v.m_int);
    case VarType::Boolean: return v.m_int ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::Double: return formatNumber(v.m_double);
    case VarType::Text: return v.m_text;
    case VarType::Object: throw AutomationError::standard(err::TypeMismatch);
    }
    return QString();
}

Dispatch *Variant::toObject() const
{
    const Variant &v = deref();
    if (v.m_type != VarType::Object || !v.m_object)
        throw AutomationError::standard(err::ObjectRequired);
    return v.m_object;
}

void Variant::assign(const Variant &value)
{
    // Copied before anything is written, because value may be this Variant or its target. value()
    // also strips the reference, so a plain value is stored and not a pointer to someone else's
    // Variant.
    Variant copy = value.value();
    if (m_ref)
        *m_ref = std::move(copy);
    else
        *this = std::move(copy);
}

QString Variant::display() const
{
    const Variant &v = deref();
    if (v.m_type == VarType::Object)
        return v.m_object ? QStringLiteral("[Object]") : QStringLiteral("Nothing");
    if (v.m_type == VarType::Missing)
        return QStringLiteral("[Missing]");
    return toText();
}

} // namespace platform::com
