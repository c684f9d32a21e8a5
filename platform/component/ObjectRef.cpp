/*
 * Holds one counted reference to a Dispatch object and turns calls by name into C++ calls that
 * throw. call() and let() go through invoke(), which looks the name up, runs the member and passes
 * a failed status to throwStatus(). Copies take a reference of their own, while adopt() and moves
 * take over an existing one.
 */
#include "platform/component/ObjectRef.h"

#include "platform/component/ServerLibrary.h"

namespace platform::com {

ObjectRef ObjectRef::adopt(Dispatch *object)
{
    ObjectRef r;
    r.m_object = object;
    return r;
}

ObjectRef::ObjectRef(Dispatch *object) : m_object(object)
{
    if (m_object)
        m_object->addRef();
}

ObjectRef::ObjectRef(const ObjectRef &o) : ObjectRef(o.m_object) {}

ObjectRef::ObjectRef(ObjectRef &&o) noexcept : m_object(o.m_object) { o.m_object = nullptr; }

// The parameter is already a copy or a moved value; after the swap its destructor releases the old
// object, which also makes self-assignment harmless.
ObjectRef &ObjectRef::operator=(ObjectRef o) noexcept
{
    std::swap(m_object, o.m_object);
    return *this;
}

ObjectRef::~ObjectRef() { reset(); }

void ObjectRef::reset()
{
    if (m_object)
        m_object->release();
    m_object = nullptr;
}

void throwStatus(HResult r, const ExceptionInfo &info, const QString &what)
{
    // A member's own error keeps its number and description. Other statuses become the number
    // themselves, with a text such as "Member not found: Name".
    if (r == hr::Exception)
        throw AutomationError(info.number, info.description);
    QString text = QString::fromUtf8(hresultText(r));
    if (!what.isEmpty())
        text += QStringLiteral(": ") + what;
    throw AutomationError(r, text);
}

ObjectRef ObjectRef::create(const QString &classOrProgId)
{
    Dispatch *d = nullptr;
    std::string why;
    const HResult r = createObject(classOrProgId, &d, &why);
    if (failed(r))
        throwStatus(r, {}, QString::fromStdString(why));
    // The reference that comes with the new object is taken over; the ordinary constructor would
    // add a second.
    return adopt(d);
}

Variant ObjectRef::invoke(const QString &member, uint32_t kind, std::vector<Variant> &args) const
{
    if (!m_object)
        throw AutomationError::standard(err::ObjectRequired);
    DispId id = 0;
    HResult r = m_object->idOfName(member, &id);
    if (failed(r))
        throwStatus(r, {}, member);
    Variant result;
    ExceptionInfo info;
    r = m_object->invoke(id, kind, args, &result, &info);
    if (failed(r))
        throwStatus(r, info, member);
    return result;
}

// The arguments are a copy, so a member changes the caller's variants only through arguments that
// refer to them.
Variant ObjectRef::call(const QString &member, std::vector<Variant> args) const
{
    return invoke(member, InvokeMethod | InvokeGet, args);
}

void ObjectRef::let(const QString &property, const Variant &value) const
{
    std::vector<Variant> args{value};
    invoke(property, InvokeLet, args);
}

} // namespace platform::com
