/*
 * Offers registry access, session control, kernel version queries and program launching as
 * automation members. The constructor binds each name to a lambda that converts the arguments and
 * calls a static function, so no object state is involved. Ending a session and ShellandWait both
 * end up in run, which blocks the caller until the child ends, while the version members read the
 * kernel release anew at each call.
 */
#include "quillon2/System.h"

#include "platform/registry/Registry.h"
#include "quillon2/CommandLine.h"
#include "quillon2/String.h"

#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

extern char **environ;

using namespace platform;

namespace quillon2 {

namespace {

// Registry root from a Long: the four roots are negative as 32-bit signed numbers.
uint32_t rootOf(const Variant &v) { return static_cast<uint32_t>(v.toLong()); }

QString kernelRelease()
{
    // When uname fails the text is empty, which makes osVersion and osCsdVersion empty and osBuild
    // 0.
    utsname u{};
    return ::uname(&u) == 0 ? QString::fromLatin1(u.release) : QString();
}

int run(const std::vector<std::string> &argv)
{
    if (argv.empty() || argv[0].empty())
        return -1;
    // The pointers borrow the strings of argv, which must stay unchanged until posix_spawnp
    // returns; the null pointer marks the end of the list.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait, so EINTR means wait again; giving up there would leave the
    // child unreaped.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A child killed by a signal has no exit status and gives -1, like a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

System::System() : ServerObject(ClassKind::System)
{
    // The order fixes the identifiers: OSCSDVersion at slot 6 gets 0x68030034 and LogOff at slot 7
    // gets 0x60030038. Inserting or moving a line renumbers the members after it.
    method("DeleteKey", 2, 2, [](Args &a) { return Variant::boolean(deleteKey(rootOf(a[0]), a[1].toText())); });
    method("UpdateKey", 4, 4, [](Args &a) {
        return Variant::boolean(updateKey(rootOf(a[0]), a[1].toText(), a[2].toText(), a[3].toText()));
    });
    // a[3] is passed by reference, so the value read travels back through the argument itself.
    method("GetKeyValue", 4, 4,
           [](Args &a) { return Variant::boolean(getKeyValue(rootOf(a[0]), a[1].toText(), a[2].toText(), a[3])); });
    method("ShutDown", 1, 1, [](Args &a) { return Variant::boolean(endSession(1 + (a[0].toBool() ? 4 : 0))); });
    method("Reboot", 1, 1, [](Args &a) { return Variant::boolean(endSession(2 + (a[0].toBool() ? 4 : 0))); });
    method("PowerOff", 1, 1, [](Args &a) { return Variant::boolean(endSession(8 + (a[0].toBool() ? 4 : 0))); });
    getter("OSCSDVersion", [](Args &) { return Variant(osCsdVersion()); });
    method("LogOff", 1, 1, [](Args &a) { return Variant::boolean(endSession(0 + (a[0].toBool() ? 4 : 0))); });
    getter("OSVersion", [](Args &) { return Variant(osVersion()); });
    getter("OSType", [](Args &) { return Variant(kOsType); });
    getter("OSBuild", [](Args &) { return Variant(osBuild()); });
    getter("WindowsDirectory", [](Args &) { return Variant(QStringLiteral("/etc")); });
    getter("SystemDirectory", [](Args &) { return Variant(QStringLiteral("/usr/lib")); });
    method("ShellandWait", 1, 1, [](Args &a) {
        shellAndWait(a[0].toText());
        return Variant();
    });
}

bool System::updateKey(uint32_t root, const QString &key, const QString &name, const QString &value)
{
    Registry reg;
    // An empty value is stored as one space, so it reads back as a space and not as an empty text.
    const QString v = value.isEmpty() ? QStringLiteral(" ") : value;
    return reg.setValue(root, key.toStdString(), name.toStdString(), RegValue::text(v.toStdString())) == RegResult::Ok;
}

bool System::getKeyValue(uint32_t root, const QString &key, const QString &name, Variant &keyVal)
{
    constexpr size_t kBuffer = 1024;
    Registry reg;
    RegValue v;
    if (reg.queryValue(root, key.toStdString(), name.toStdString(), &v) != RegResult::Ok) {
        keyVal.assign(Variant(QString()));
        return false;
    }
    // A text arrives with its terminating NUL; what does not fit the buffer is a failure.
    const size_t size = v.data.size() + (v.type == REG_SZ ? 1 : 0);
    // The limit counts bytes: a text of 1023 fits with its NUL, one of 1024 does not.
    if (size > kBuffer) {
        keyVal.assign(Variant(QString()));
        return false;
    }
    if (v.type == REG_SZ)
        keyVal.assign(Variant(QString::fromStdString(v.data)));
    else if (v.type == REG_DWORD)
        keyVal.assign(Variant(QString::number(static_cast<int32_t>(v.toNumber())))); // reads back as the same Long
    return true;
}

bool System::deleteKey(uint32_t root, const QString &key)
{
    Registry reg;
    return reg.deleteKey(root, key.toStdString()) == RegResult::Ok;
}

bool System::endSession(int option)
{
    // The force bit is split off before the choice: 6 has bit 4 set and leaves 2, a forced reboot.
    // It changes nothing for a log off, as only the systemctl commands get the inhibitor option.
    const bool force = option & 4;
    std::vector<std::string> argv;
    switch (option & ~4) {
    case 0: {
        const QByteArray session = qgetenv("XDG_SESSION_ID");
        if (session.isEmpty())
            return false;
        argv = {"loginctl", "--no-ask-password", "terminate-session", session.toStdString()};
        break;
    }
    case 1:
    case 8: argv = {"systemctl", "--no-ask-password", "poweroff"}; break;
    case 2: argv = {"systemctl", "--no-ask-password", "reboot"}; break;
    default: return false;
    }
    // Forcing means: do not wait for programs that hold off the shutdown.
    if (force && argv[0] == "systemctl")
        argv.insert(argv.begin() + 1, "--check-inhibitors=no");
    else if (argv[0] == "systemctl")
        argv.insert(argv.begin() + 1, "--check-inhibitors=yes");
    return run(argv) == 0;
}

int System::shellAndWait(const QString &commandLine)
{
    // A command line that cannot be split starts nothing and gives -1.
    const auto words = CommandLine::split(commandLine.toStdString());
    if (!words)
        return -1;
    return run(*words);
}

QString System::osVersion()
{
    // "6.1.0-18-amd64" gives "6.1"; the trip through toInt drops leading zeros.
    const auto m = QRegularExpression(QStringLiteral("^(\\d+)\\.(\\d+)")).match(kernelRelease());
    return m.hasMatch() ? QString::number(m.captured(1).toInt()) + u'.' + QString::number(m.captured(2).toInt())
                        : QString();
}

int32_t System::osBuild()
{
    // The third number of the release; 0 also stands for a release without one.
    const auto m = QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.(\\d+)")).match(kernelRelease());
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString System::osCsdVersion()
{
    // What follows the version numbers ("6.1.0-18-amd64" gives "18-amd64").
    QString rest = kernelRelease();
    rest.remove(QRegularExpression(QStringLiteral("^[0-9.]*[-+_~]?")));
    // The added NUL makes cStrToBas take its cutting branch, which also trims spaces; a text
    // without a NUL would come back untrimmed.
    return String::cStrToBas(rest.left(128) + QChar(0));
}

} // namespace quillon2
