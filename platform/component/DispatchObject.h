// DispatchObject: a reference-counted object called by member name, from a table of members.
//
// A subclass adds its members in its constructor: name, identifier, kind (method, property
// read, property write) and the number of arguments it takes. Names match without regard to
// case; a property's read and write share the identifier of the read. A member body throws
// AutomationError to fail; invoke turns that into hr::Exception with the number and text.
//
// The object starts with one reference (the creator's) and is destroyed by its last release.
#pragma once

#include "platform/component/Dispatch.h"
#include "platform/component/Variant.h"

#include <atomic>
#include <functional>

namespace platform::com {

class DispatchObject : public Dispatch {
public:
    using Body = std::function<Variant(std::vector<Variant> &args)>;

    struct Member {
        QString name;
        DispId id;
        InvokeKind kind;
        int minArgs; // for a property write, counting the new value
        int maxArgs;
        Body body;
    };

    HResult queryInterface(const Guid &iid, void **out) override;
    uint32_t addRef() override;
    uint32_t release() override;
    HResult idOfName(const QString &name, DispId *id) override;
    HResult invoke(DispId id, uint32_t kind, std::vector<Variant> &args, Variant *result,
                   ExceptionInfo *error) override;

    const std::vector<Member> &members() const { return m_members; }

protected:
    // `interfaceId` is the object's own dispatch interface, answered besides Unknown and
    // Dispatch; `source` names the object in the errors it raises.
    DispatchObject(const Guid &interfaceId, QString source);
    ~DispatchObject() override = default;

    void addMember(QString name, DispId id, InvokeKind kind, int minArgs, int maxArgs, Body body);

private:
    Guid m_interface;
    QString m_source;
    std::atomic<uint32_t> m_refs{1};
    std::vector<Member> m_members;
};

} // namespace platform::com
