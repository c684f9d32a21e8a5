// Application: the library's version and its about box. No state.
#pragma once

#include "quillon2/ServerObject.h"

namespace quillon2 {

class Application final : public ServerObject {
public:
    Application();
    static QString version();
};

} // namespace quillon2
