// HResult: the 32-bit status every component call returns. 0 and positive numbers are
// success, negative numbers failure. The values are those clients of the platform expect,
// so a number shown to a user means the same thing everywhere.
#pragma once

#include <cstdint>

namespace platform::com {

using HResult = int32_t;

namespace hr {
constexpr HResult Ok = 0;
constexpr HResult False = 1;
constexpr HResult NoInterface = static_cast<HResult>(0x80004002u);
constexpr HResult Pointer = static_cast<HResult>(0x80004003u);
constexpr HResult Fail = static_cast<HResult>(0x80004005u);
constexpr HResult Unexpected = static_cast<HResult>(0x8000FFFFu);
constexpr HResult OutOfMemory = static_cast<HResult>(0x8007000Eu);
constexpr HResult InvalidArg = static_cast<HResult>(0x80070057u);
constexpr HResult ModuleNotFound = static_cast<HResult>(0x8007007Eu);
constexpr HResult MemberNotFound = static_cast<HResult>(0x80020003u);
constexpr HResult TypeMismatch = static_cast<HResult>(0x80020005u);
constexpr HResult Exception = static_cast<HResult>(0x80020009u);
constexpr HResult BadParamCount = static_cast<HResult>(0x8002000Eu);
constexpr HResult NoAggregation = static_cast<HResult>(0x80040110u);
constexpr HResult ClassNotAvailable = static_cast<HResult>(0x80040111u);
constexpr HResult ClassNotRegistered = static_cast<HResult>(0x80040154u);
constexpr HResult RegisterTypeLib = static_cast<HResult>(0x80040200u);
constexpr HResult RegisterClass = static_cast<HResult>(0x80040201u);
constexpr HResult InvalidClassString = static_cast<HResult>(0x800401F3u);
constexpr HResult ErrorInLibrary = static_cast<HResult>(0x800401F9u);
} // namespace hr

inline bool succeeded(HResult r) { return r >= 0; }
inline bool failed(HResult r) { return r < 0; }

// A short English text for a status, "Unknown error 0x...." for others.
const char *hresultText(HResult r);

} // namespace platform::com
