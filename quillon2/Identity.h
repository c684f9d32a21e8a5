// Identity: the identifiers and names under which the library registers itself.
// Every class identifier and interface identifier shares the tail -5270-11CF-8C4C-0800095A653D;
// only the first group differs.
#pragma once

#include "platform/component/Guid.h"

#include <cstdint>

namespace quillon2 {

// File version 2.0.0.15.
constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 0;
// versionText takes only major, minor and revision, so a change to this number does not show in
// the text it builds.
constexpr int kVersionBuild = 0;
constexpr int kVersionRevision = 15;

constexpr const char *kTypeLibName = "Quillon2";
constexpr const char *kTypeLibHelp = "Development Functions Server :-)";
// Registration writes this as the version of each class and interface and also uses it as a key
// name under the type library's identifier. A new value therefore puts the type library's entries
// under a new subkey.
constexpr const char *kTypeLibVersion = "1.0";
constexpr const char *kHelpFile = "Quillon2.hlp";

// Being constexpr, this lets kTypeLibId and the whole class table be compile-time constants.
// Changing one of the fixed groups changes every identifier at once, and entries registered under
// the old ones would no longer be found or removed.
constexpr platform::com::Guid identifier(uint32_t first)
{
    return {first, 0x5270, 0x11CF, {0x8C, 0x4C, 0x08, 0x00, 0x09, 0x5A, 0x65, 0x3D}};
}

constexpr platform::com::Guid kTypeLibId = identifier(0x76378B61);

// A new kind needs a case in createServerObject and a row in kClasses. Without the case its
// factory reports OutOfMemory, and without the row no factory exists for it.
enum class ClassKind { Number, String, VBide, Form, File, Application, Win95, KeyBoard, Mouse, System, Processor };

struct ClassInfo {
    ClassKind kind;
    // Registration also names the interface from this, with an underscore in front: "Number" gives
    // "Quillon2.Number" and "_Number".
    const char *name; // the program identifier is "Quillon2." + name
    platform::com::Guid interfaceId;
    platform::com::Guid classId;
    const char *description;
};

// The factories are matched to these rows by index, so rows may be reordered but each must have
// its own class identifier. Within a row the class identifier is the interface identifier plus
// one, as in 0x76378B59 and 0x76378B5A.
inline constexpr ClassInfo kClasses[] = {
    {ClassKind::Number, "Number", identifier(0x76378B59), identifier(0x76378B5A),
     "Object Creatable : Method to use with Numbers"},
    {ClassKind::String, "String", identifier(0x76378B57), identifier(0x76378B58),
     "Object Creatable : Methods to manipulate Strings"},
    {ClassKind::VBide, "VBide", identifier(0x76378B55), identifier(0x76378B56),
     "Object Creatable : Access to the design environment, for add-ins"},
    {ClassKind::Form, "Form", identifier(0x76378B53), identifier(0x76378B54),
     "Object Creatable : Methods to manipulate Forms"},
    {ClassKind::File, "File", identifier(0x76378B51), identifier(0x76378B52),
     "Object Creatable : Methods to manipulate Files"},
    {ClassKind::Application, "Application", identifier(0x76378B4F), identifier(0x76378B50),
     "Object Creatable : Get information about quillon.dll"},
    {ClassKind::Win95, "Win95", identifier(0x76378B4D), identifier(0x76378B4E),
     "Object Creatable (ONLY WIN95) : Windows 95 Specific functions"},
    {ClassKind::KeyBoard, "KeyBoard", identifier(0x76378B4B), identifier(0x76378B4C),
     "Object Creatable : Getting or Setting Information for the keyboard"},
    {ClassKind::Mouse, "Mouse", identifier(0x76378B49), identifier(0x76378B4A),
     "Object Creatable : Getting or Setting Information for the mouse"},
    {ClassKind::System, "System", identifier(0x76378B47), identifier(0x76378B48),
     "Object Creatable : General function for the Operating Systen"},
    {ClassKind::Processor, "Processor", identifier(0x76378B45), identifier(0x76378B46),
     "Object Creatable : Getting Information for the  Processor"},
};

const ClassInfo &classInfo(ClassKind kind);

} // namespace quillon2
