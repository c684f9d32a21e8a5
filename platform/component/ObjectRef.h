// ObjectRef: a client's handle on a Dispatch object, with calls by member name.
//
// Holds one reference and gives it back when destroyed or reset. Every call looks the name
// up (without regard to case) and invokes it; any failure is thrown as AutomationError with
// the member's own number and text, or, for a failure of the call itself, the status number
// and its text ("Member not found"...).
#pragma once

#include "platform/component/AutomationError.h"
#include "platform/component/Dispatch.h"
#include "platform/component/Variant.h"

namespace platform::com {

class ObjectRef {
public:
    ObjectRef() = default;
    // Adopts a reference the caller already holds (as createObject hands out).
    static ObjectRef adopt(Dispatch *object);
    // Takes a reference of its own.
    explicit ObjectRef(Dispatch *object);
    ObjectRef(const ObjectRef &other);
    ObjectRef(ObjectRef &&other) noexcept;
    ObjectRef &operator=(ObjectRef other) noexcept;
    ~ObjectRef();

    // createObject, throwing on failure.
    static ObjectRef create(const QString &classOrProgId);

    Dispatch *get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void reset();

    // A method or a property read, by name.
    Variant call(const QString &member, std::vector<Variant> args = {}) const;
    // As call, with the arguments' own vector, so by-reference results can be read back.
    Variant invoke(const QString &member, uint32_t kind, std::vector<Variant> &args) const;
    Variant get(const QString &property) const { return call(property); }
    void let(const QString &property, const Variant &value) const;

private:
    Dispatch *m_object = nullptr;
};

// Throws the AutomationError for a failed status of a call.
[[noreturn]] void throwStatus(HResult r, const ExceptionInfo &info, const QString &what);

} // namespace platform::com
