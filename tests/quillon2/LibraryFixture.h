// LibraryFixture: a test with the library registered in a registry of its own, so tests
// that unregister or rewrite entries cannot disturb one another when run in parallel.
#pragma once

#include "platform/component/ObjectRef.h"
#include "platform/component/ServerLibrary.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace quillon2::test {

using namespace platform::com;

class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit().constData(), 1);
        std::string why;
        lib = ServerLibrary::load(QUILLON2_LIBRARY, &why);
        ASSERT_NE(lib, nullptr) << why;
        ASSERT_EQ(lib->registerServer(), hr::Ok);
    }

    static ObjectRef make(const QString &progId) { return ObjectRef::create(progId); }
    // A call that must fail: its error.
    template <class F> static AutomationError failure(F &&f)
    {
        try {
            f();
        } catch (const AutomationError &e) {
            return e;
        }
        ADD_FAILURE() << "the call did not fail";
        return AutomationError(0, {});
    }

    QTemporaryDir home;
    ServerLibrary *lib = nullptr;
};

} // namespace quillon2::test
