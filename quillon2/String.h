// String: texts to and from the NUL-terminated form of system calls, and one scrambler.
// No state.
#pragma once

#include "quillon2/ServerObject.h"

namespace quillon2 {

class String final : public ServerObject {
public:
    String();

    static QString trimNulls(const QString &s);
    static QString basToCStr(const QString &s);
    static QString cStrToBas(const QString &s);
    static QString cryptMS(const QString &s);
};

} // namespace quillon2
