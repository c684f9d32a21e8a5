// Variant: one argument or result of a call by name.
//
// Holds nothing (Empty), a missing optional argument (Missing), a number of one of the
// member types (Integer 16-bit, Long 32-bit, Byte, Double), a Boolean, a text, or an object
// (a Dispatch, with a reference held for as long as the Variant holds it).
//
// A by-reference Variant (ref()) points at a Variant owned by the caller, which must outlive
// the call; reading it reads the target, assign() writes the target. The conversions follow
// the form toolkit's rules: numbers to integers round half to even, and a value that does not
// fit, a text that is no number, or a Missing used as a value raises AutomationError.
#pragma once

#include <QString>
#include <cstdint>

namespace platform::com {

class Dispatch;

enum class VarType { Empty, Missing, Integer, Long, Byte, Double, Boolean, Text, Object };

class Variant {
public:
    Variant() = default;
    Variant(int32_t v) : m_type(VarType::Long), m_int(v) {}
    Variant(double v) : m_type(VarType::Double), m_double(v) {}
    Variant(QString v) : m_type(VarType::Text), m_text(std::move(v)) {}
    Variant(const char *v) : m_type(VarType::Text), m_text(QString::fromUtf8(v)) {}
    Variant(Dispatch *object); // takes a reference of its own; nullptr gives an empty object
    static Variant integer(int16_t v);
    static Variant byte(uint8_t v);
    static Variant boolean(bool v);
    static Variant missing();
    static Variant ref(Variant *target);

    Variant(const Variant &other);
    Variant(Variant &&other) noexcept;
    Variant &operator=(const Variant &other);
    Variant &operator=(Variant &&other) noexcept;
    ~Variant();

    VarType type() const { return deref().m_type; }
    bool isRef() const { return m_ref != nullptr; }
    bool isMissing() const { return type() == VarType::Missing; }
    bool isNumber() const;

    int32_t toLong() const;
    int16_t toInteger() const;
    uint8_t toByte() const;
    double toDouble() const;
    bool toBool() const;
    QString toText() const;
    // The object, or AutomationError "Object required"; the reference stays with the Variant.
    Dispatch *toObject() const;

    // Writes through a reference; on a plain Variant it replaces the value.
    void assign(const Variant &value);
    // The value itself, for a reference its target's copy.
    Variant value() const { return deref(); }

    // A text for people: True/False, numbers in plain decimal (no exponent), texts as they are.
    QString display() const;

private:
    const Variant &deref() const { return m_ref ? *m_ref : *this; }
    void clear();

    VarType m_type = VarType::Empty;
    int32_t m_int = 0; // Integer, Long, Byte, Boolean
    double m_double = 0;
    QString m_text;
    Dispatch *m_object = nullptr;
    Variant *m_ref = nullptr;
};

// The toolkit's rounding to an integer: nearest, a half to the even neighbour.
double roundHalfEven(double v);
// Plain decimal, up to 15 significant digits, no exponent, no trailing zeros.
QString formatNumber(double v);

} // namespace platform::com
