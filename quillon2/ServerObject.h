// ServerObject: the base of every creatable class of the library.
//
// Members are added in slot order; each add takes the next slot (a property with a write
// accessor takes two) and gets the dispatch identifier the slot implies:
// 0x60030000 + 4 * (7 + slot) for a method, 0x68030000 + 4 * (7 + slot) for a property, the
// write accessor carrying its read accessor's identifier. Live objects are counted, so the
// library knows when it may be unloaded.
#pragma once

#include "platform/component/DispatchObject.h"
#include "quillon2/Identity.h"

#include <atomic>

namespace quillon2 {

using platform::com::Variant;
using Args = std::vector<Variant>;

constexpr platform::com::DispId methodId(int slot) { return 0x60030000 + 4 * (7 + slot); }
constexpr platform::com::DispId propertyId(int slot) { return 0x68030000 + 4 * (7 + slot); }

class ServerObject : public platform::com::DispatchObject {
public:
    static long liveObjects();

protected:
    explicit ServerObject(ClassKind kind);
    ~ServerObject() override;

    // A method taking between minArgs and maxArgs arguments (optional ones arrive Missing).
    void method(const QString &name, int minArgs, int maxArgs, Body body);
    // A read-only property.
    void getter(const QString &name, Body get);
    // A property with read and write accessors; `let` receives the new value as args[0].
    void property(const QString &name, Body get, Body let);

private:
    int m_slot = 0;
    static std::atomic<long> s_live;
};

// The new object of a class, with one reference; nullptr for an unknown kind.
ServerObject *createServerObject(ClassKind kind);

} // namespace quillon2
