// VBide: the design environment's windows, for add-ins. There is no such environment here:
// every handle is 0 and the drawing members do nothing. InsertCodeFromString works with any
// object that has an InsertFile method.
#pragma once

#include "quillon2/ServerObject.h"

namespace quillon2 {

class VBide final : public ServerObject {
public:
    VBide();
};

} // namespace quillon2
