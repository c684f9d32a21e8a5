// Feeds arbitrary text to the evaluator: it must return or raise EvalFailure, nothing else
// (no crash, no stack overflow, no undefined behaviour).
#include "quillon2/Evaluator.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    // Also as plain bytes, which reach the tokenizer's ASCII paths more often.
    std::u16string ascii(data, data + size);
    for (const std::u16string *t : {&text, &ascii}) {
        quillon2::Evaluator e;
        double r = 0;
        try {
            e.evaluate(*t, &r);
        } catch (const quillon2::EvalFailure &) {
        }
    }
    return 0;
}
