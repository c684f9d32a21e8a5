// Dispatch: calls by member name. A client looks a name up once (idOfName, without regard
// to case) and then invokes the identifier as a method, a property read or a property write.
//
// Arguments are in the natural order, first argument first; for a property write the new
// value is the last argument. An argument may be a reference to the caller's Variant, which
// the member may change. When the member fails with an error of its own, invoke returns
// hr::Exception and fills `error`; other failures are only the returned status.
#pragma once

#include "platform/component/Unknown.h"

#include <QString>
#include <vector>

namespace platform::com {

class Variant;

using DispId = int32_t;

enum InvokeKind : uint32_t {
    InvokeMethod = 1,
    InvokeGet = 2,
    InvokeLet = 4,
};

struct ExceptionInfo {
    int32_t number = 0;
    QString description;
    QString source;
};

class Dispatch : public Unknown {
public:
    // hr::MemberNotFound when no member has that name.
    virtual HResult idOfName(const QString &name, DispId *id) = 0;
    // `kind` is a set of InvokeKind bits; a plain call by name passes Method | Get.
    // hr::MemberNotFound when no member of that identifier accepts any of the kinds,
    // hr::BadParamCount for a wrong number of arguments.
    virtual HResult invoke(DispId id, uint32_t kind, std::vector<Variant> &args, Variant *result,
                           ExceptionInfo *error) = 0;
};

} // namespace platform::com
