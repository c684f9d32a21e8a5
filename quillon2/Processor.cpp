/*
 * Reads the processor count and machine name from the system at construction, and answers its
 * properties from those stored values.
 */
#include "quillon2/Processor.h"

#include "quillon2/ProcessorNames.h"

#include <sys/utsname.h>
#include <unistd.h>

namespace quillon2 {

Processor::Processor() : ServerObject(ClassKind::Processor)
{
    m_count = static_cast<int32_t>(::sysconf(_SC_NPROCESSORS_ONLN));
    // If uname fails the type stays 0, which processorName turns into "Inconnu".
    utsname u{};
    if (::uname(&u) == 0)
        m_type = static_cast<int32_t>(processorType(QString::fromLatin1(u.machine)));
    getter("Count", [this](Args &) { return Variant(m_count); });
    getter("Name", [this](Args &) { return Variant(processorName(m_type)); });
    getter("value", [this](Args &) { return Variant(m_type); });
}

} // namespace quillon2
