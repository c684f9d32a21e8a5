/*
 * Counts live objects in one atomic counter and registers members from one running slot, so the
 * order of calls to method, getter and property decides the identifiers.
 */
#include "quillon2/ServerObject.h"

namespace quillon2 {

std::atomic<long> ServerObject::s_live{0};

// An unknown kind falls back to the first table entry instead of failing.
const ClassInfo &classInfo(ClassKind kind)
{
    for (const ClassInfo &c : kClasses)
        if (c.kind == kind)
            return c;
    return kClasses[0];
}

long ServerObject::liveObjects() { return s_live.load(); }

ServerObject::ServerObject(ClassKind kind)
    : DispatchObject(classInfo(kind).interfaceId, QStringLiteral("Quillon2.") + QLatin1String(classInfo(kind).name))
{
    ++s_live;
}

ServerObject::~ServerObject() { --s_live; }

void ServerObject::method(const QString &name, int minArgs, int maxArgs, Body body)
{
    addMember(name, methodId(m_slot++), platform::com::InvokeMethod, minArgs, maxArgs, std::move(body));
}

void ServerObject::getter(const QString &name, Body get)
{
    addMember(name, propertyId(m_slot++), platform::com::InvokeGet, 0, 0, std::move(get));
}

void ServerObject::property(const QString &name, Body get, Body let)
{
    // At slot 0 both accessors get 0x6803001C, and the next member starts at slot 2.
    const platform::com::DispId id = propertyId(m_slot);
    m_slot += 2;
    addMember(name, id, platform::com::InvokeGet, 0, 0, std::move(get));
    addMember(name, id, platform::com::InvokeLet, 1, 1, std::move(let));
}

} // namespace quillon2
