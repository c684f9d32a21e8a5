// ClassFactory: makes objects of one class. createInstance returns a new object with one
// reference taken, asked for interface `iid`; lockServer(true) keeps the library loaded
// without any object alive, until a matching lockServer(false).
#pragma once

#include "platform/component/Unknown.h"

namespace platform::com {

class ClassFactory : public Unknown {
public:
    // `outer` must be nullptr: no class of ours can be aggregated.
    virtual HResult createInstance(Unknown *outer, const Guid &iid, void **out) = 0;
    virtual HResult lockServer(bool lock) = 0;
};

// The entry points an in-process server library exports by name.
using GetClassObjectFn = HResult (*)(const Guid *clsid, const Guid *iid, void **out);
using CanUnloadNowFn = HResult (*)();
using RegisterServerFn = HResult (*)();

} // namespace platform::com
