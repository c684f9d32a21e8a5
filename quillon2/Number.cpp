/*
 * Binds the word and byte helpers and the expression evaluator to the names callers use,
 * converting arguments on the way in and results on the way out.
 */
#include "quillon2/Number.h"

#include "platform/component/AutomationError.h"

using platform::com::AutomationError;

namespace quillon2 {

Number::Number() : ServerObject(ClassKind::Number)
{
    method("LOWord", 1, 1, [](Args &a) { return Variant::integer(loWord(a[0].toLong())); });
    method("HIWord", 1, 1, [](Args &a) { return Variant::integer(hiWord(a[0].toLong())); });
    method("LOByte", 1, 1, [](Args &a) { return Variant::byte(loByte(a[0].toInteger())); });
    method("HIByte", 1, 1, [](Args &a) { return Variant::byte(hiByte(a[0].toInteger())); });
    method("Eval", 2, 2, [this](Args &a) {
        const QString text = a[0].toText();
        double result = 0;
        bool ok = false;
        try {
            ok = m_evaluator.evaluate(text.toStdU16String(), &result);
        } catch (const EvalFailure &e) {
            // A failure leaves here as an automation error, so the caller's second argument is
            // assigned only when evaluate returns, whether with true or false.
            throw AutomationError::standard(e.kind);
        }
        a[1].assign(Variant(result));
        return Variant::boolean(ok);
    });
}

} // namespace quillon2
