/*
 * Builds the exception that carries a run-time error number and its text, either given by the
 * thrower or looked up by standard().
 */
#include "platform/component/AutomationError.h"

namespace platform::com {

// m_what is composed here once because what() only returns a pointer into it. It reads m_text, not
// the moved-from parameter, and so depends on m_text being declared before it. Number 11 from
// standard() gives "11: Division by zero".
AutomationError::AutomationError(int32_t number, QString text)
    : m_number(number), m_text(std::move(text)), m_what(std::to_string(number) + ": " + m_text.toStdString())
{
}

AutomationError AutomationError::standard(int32_t number)
{
    switch (number) {
    case err::InvalidArgument: return {number, QStringLiteral("Invalid procedure call or argument")};
    case err::Overflow: return {number, QStringLiteral("Overflow")};
    case err::DivisionByZero: return {number, QStringLiteral("Division by zero")};
    case err::TypeMismatch: return {number, QStringLiteral("Type mismatch")};
    case err::FileNotFound: return {number, QStringLiteral("File not found")};
    case err::ObjectRequired: return {number, QStringLiteral("Object required")};
    case err::CannotCreateObject: return {number, QStringLiteral("Cannot create the object")};
    case err::NotSupported: return {number, QStringLiteral("Object doesn't support this property or method")};
    case err::ArgumentNotOptional: return {number, QStringLiteral("Argument not optional")};
    }
    // A number without a case keeps its value and gets this general text.
    return {number, QStringLiteral("Application-defined or object-defined error")};
}

} // namespace platform::com
