// Processor: the processor count and type, read once when the object is created.
#pragma once

#include "quillon2/ServerObject.h"

namespace quillon2 {

class Processor final : public ServerObject {
public:
    Processor();

private:
    int32_t m_count = 0;
    int32_t m_type = 0;
};

} // namespace quillon2
