/*
 * Answers calls by name from a table of members filled through addMember(). A client turns a name
 * into an identifier with idOfName(), then invoke() picks the entry by identifier and kind, checks
 * the argument count, runs the body and turns exceptions into a status. The reference count
 * decides the object's life.
 */
#include "platform/component/DispatchObject.h"

#include "platform/component/AutomationError.h"

namespace platform::com {

DispatchObject::DispatchObject(const Guid &interfaceId, QString source)
    : m_interface(interfaceId), m_source(std::move(source))
{
}

HResult DispatchObject::queryInterface(const Guid &iid, void **out)
{
    if (!out)
        return hr::Pointer;
    if (iid == IID_Unknown || iid == IID_Dispatch || iid == m_interface) {
        // The caller owns this new reference and must release it.
        addRef();
        *out = static_cast<Dispatch *>(this);
        return hr::Ok;
    }
    *out = nullptr;
    return hr::NoInterface;
}

uint32_t DispatchObject::addRef() { return ++m_refs; }

uint32_t DispatchObject::release()
{
    // The count is kept in a local because the object may be gone by the return.
    const uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

void DispatchObject::addMember(QString name, DispId id, InvokeKind kind, int minArgs, int maxArgs, Body body)
{
    m_members.push_back({std::move(name), id, kind, minArgs, maxArgs, std::move(body)});
}

HResult DispatchObject::idOfName(const QString &name, DispId *id)
{
    if (!id)
        return hr::Pointer;
    // The first match wins, so with equal names the member added earlier gives the identifier.
    for (const Member &m : m_members)
        if (m.name.compare(name, Qt::CaseInsensitive) == 0) {
            *id = m.id;
            return hr::Ok;
        }
    return hr::MemberNotFound;
}

HResult DispatchObject::invoke(DispId id, uint32_t kind, std::vector<Variant> &args, Variant *result,
                               ExceptionInfo *error)
{
    const Member *found = nullptr;
    for (const Member &m : m_members)
        if (m.id == id && (m.kind & kind)) {
            // This points into m_members, so a body must not add members while it runs: growth of
            // the vector could move the entry.
            found = &m;
            break;
        }
    if (!found)
        return hr::MemberNotFound;
    const int n = static_cast<int>(args.size());
    if (n < found->minArgs || n > found->maxArgs)
        return hr::BadParamCount;
    // Optional arguments the caller left out are Missing, so bodies can index every slot.
    std::vector<Variant> padded;
    std::vector<Variant> *use = &args;
    // With maxArgs 3 and one argument given, two Missing values are appended. A property write is
    // left as it is, since its new value must stay last.
    if (n < found->maxArgs && found->kind != InvokeLet) {
        padded = args;
        while (static_cast<int>(padded.size()) < found->maxArgs)
            padded.push_back(Variant::missing());
        use = &padded;
    }
    try {
        Variant r = found->body(*use);
        if (use == &padded) // by-reference arguments point at the caller's variants: nothing to copy back
            padded.clear();
        if (result)
            *result = std::move(r);
        return hr::Ok;
    } catch (const AutomationError &e) {
        // This handler must precede the one for std::exception, its base class, or the error's own
        // number would be lost.
        if (error)
            *error = {e.number(), e.text(), m_source};
    } catch (const std::exception &e) {
        if (error)
            *error = {err::InvalidArgument, QString::fromLocal8Bit(e.what()), m_source};
    }
    return hr::Exception;
}

} // namespace platform::com
