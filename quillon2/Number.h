// Number: word and byte halves, and the expression evaluator (Evaluator.h). The object's
// only state is its evaluator, whose rnd sequence continues from one Eval to the next.
#pragma once

#include "quillon2/Evaluator.h"
#include "quillon2/ServerObject.h"

namespace quillon2 {

class Number final : public ServerObject {
public:
    Number();

    static int16_t loWord(int32_t v) { return static_cast<int16_t>(static_cast<uint32_t>(v) & 0xffff); }
    static int16_t hiWord(int32_t v) { return static_cast<int16_t>(static_cast<uint32_t>(v) >> 16); }
    static uint8_t loByte(int16_t v) { return static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xff); }
    static uint8_t hiByte(int16_t v) { return static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8); }

private:
    Evaluator m_evaluator;
};

} // namespace quillon2
