/*
 * Maps each named component status to a fixed English text, which throwStatus() uses as the start
 * of an error message.
 */
#include "platform/component/HResult.h"

namespace platform::com {

// The texts are string literals, so the pointer stays valid for the whole run and must not be
// freed. The failure constants are negative once cast to HResult, and r is compared as that signed
// number.
const char *hresultText(HResult r)
{
    switch (r) {
    case hr::Ok: return "Success";
    // False also counts as success for succeeded(), so this text does not describe a failure.
    case hr::False: return "Success (false)";
    case hr::NoInterface: return "No such interface supported";
    case hr::Pointer: return "Invalid pointer";
    case hr::Fail: return "Unspecified error";
    case hr::Unexpected: return "Catastrophic failure";
    case hr::OutOfMemory: return "Not enough memory";
    case hr::InvalidArg: return "The parameter is incorrect";
    case hr::ModuleNotFound: return "The specified module could not be found";
    case hr::MemberNotFound: return "Member not found";
    case hr::TypeMismatch: return "Type mismatch";
    case hr::Exception: return "Exception occurred";
    case hr::BadParamCount: return "Invalid number of parameters";
    case hr::NoAggregation: return "Class does not support aggregation";
    case hr::ClassNotAvailable: return "Class not available";
    case hr::ClassNotRegistered: return "Class not registered";
    case hr::RegisterTypeLib: return "Error registering the type library";
    case hr::RegisterClass: return "Error registering the classes";
    case hr::InvalidClassString: return "Invalid class string";
    case hr::ErrorInLibrary: return "The library does not provide the component entry points";
    }
    return "Unknown error";
}

} // namespace platform::com
