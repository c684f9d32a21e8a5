// Unknown: the root of every component object. The object lives as long as references to
// it are held: addRef takes one, release gives one back and destroys the object when it was
// the last. queryInterface hands out another interface of the same object (with a reference
// taken) or NoInterface.
#pragma once

#include "platform/component/Guid.h"
#include "platform/component/HResult.h"

namespace platform::com {

class Unknown {
public:
    virtual HResult queryInterface(const Guid &iid, void **out) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;

protected:
    virtual ~Unknown() = default; // only release() destroys
};

} // namespace platform::com
