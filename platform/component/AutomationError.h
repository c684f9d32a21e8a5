// AutomationError: an error raised by a member called by name, carrying the number and the
// text the caller shows. Thrown inside one module only: at a Dispatch boundary it travels as
// ExceptionInfo, and the calling side turns it back into an AutomationError.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <string>

namespace platform::com {

// Numbers of the run-time errors members raise (the form toolkit's own numbering).
namespace err {
constexpr int32_t InvalidArgument = 5;
constexpr int32_t Overflow = 6;
constexpr int32_t DivisionByZero = 11;
constexpr int32_t TypeMismatch = 13;
constexpr int32_t FileNotFound = 53;
constexpr int32_t ObjectRequired = 424;
constexpr int32_t CannotCreateObject = 429;
constexpr int32_t NotSupported = 438;
constexpr int32_t ArgumentNotOptional = 449;
} // namespace err

class AutomationError : public std::exception {
public:
    AutomationError(int32_t number, QString text);
    // The standard text of a run-time error number above.
    static AutomationError standard(int32_t number);

    int32_t number() const { return m_number; }
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    int32_t m_number;
    QString m_text;
    std::string m_what;
};

} // namespace platform::com
