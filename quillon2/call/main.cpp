// quillon2-call PROGID MEMBER [ARG | --ref ARG]...: creates the object, calls the member by
// name and prints the result, then every by-reference argument as N=value.
// quillon2-call --register [LIBRARY] / --unregister [LIBRARY]: runs the library's own
// (un)registration, by default that of libQuillon2.so beside this program.
// Exit 0 on success, 1 on an automation error (number and text on stderr), 2 on a usage error.
// Arguments and results are file names as much as texts: bytes that are not UTF-8 pass both
// ways unchanged (platform/FileNameCodec.h).
#include "platform/FileNameCodec.h"
#include "platform/ProgramFolder.h"
#include "platform/component/ObjectRef.h"
#include "platform/component/ServerLibrary.h"

#include <QApplication>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace platform::com;

namespace {

// The offscreen fallback makes Qt warn about a runtime folder it does not need here; every
// other message goes through.
QtMessageHandler g_previous = nullptr;
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    g_previous(type, context, message);
}

constexpr const char *kUsage = "usage: quillon2-call [--let] PROGID MEMBER [ARG | --ref ARG]...\n"
                               "       quillon2-call --register [LIBRARY] | --unregister [LIBRARY]\n"
                               "       quillon2-call --help | --version\n"
                               "  Calls MEMBER of a new PROGID object by name. Arguments are texts, which the\n"
                               "  member converts to the numbers or Booleans it takes; --ref passes the next\n"
                               "  one by reference and prints its value afterwards as N=value. --let writes\n"
                               "  the property MEMBER with the last argument. --register writes the classes of\n"
                               "  LIBRARY (default: libQuillon2.so beside quillon2-call) into the registry,\n"
                               "  --unregister removes them.\n"
                               "  Exit status: 0 success, 1 automation error, 2 usage error.\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

QString defaultLibrary()
{
    return QString::fromStdString(platform::programFolder()) + QStringLiteral("/libQuillon2.so");
}

// Runs DllRegisterServer or DllUnregisterServer of the library at `path`.
int registration(bool add, const QString &path)
{
    const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
    std::string why;
    ServerLibrary *lib = ServerLibrary::load(file, &why);
    if (!lib) {
        std::fprintf(stderr, "quillon2-call: %s: %s\n", file.c_str(), why.c_str());
        return 1;
    }
    const HResult r = add ? lib->registerServer() : lib->unregisterServer();
    if (failed(r)) {
        std::fprintf(stderr, "quillon2-call: %s: error 0x%08x: %s\n", file.c_str(), static_cast<uint32_t>(r),
                     hresultText(r));
        return 1;
    }
    std::printf("%s %s\n", add ? "registered" : "unregistered", file.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Form members need a window system; without a display, work offscreen.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    g_previous = qInstallMessageHandler(quietHandler);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillon2-call"));

    // Qt has taken its own options out of argv by now; the rest is decoded without loss.
    QStringList a;
    for (int i = 1; i < argc; ++i)
        a << platform::fileNameFromBytes(argv[i], std::strlen(argv[i]));
    if (a.size() == 1 && (a.first() == QLatin1String("--help") || a.first() == QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (a.size() == 1 && (a.first() == QLatin1String("--version") || a.first() == QLatin1String("-V"))) {
        std::printf("quillon2-call %s\n", KORVANE_VERSION_STRING);
        return 0;
    }
    if (!a.isEmpty() && (a.first() == QLatin1String("--register") || a.first() == QLatin1String("--unregister"))) {
        if (a.size() > 2)
            return usage();
        return registration(a.first() == QLatin1String("--register"), a.size() == 2 ? a[1] : defaultLibrary());
    }
    bool let = false;
    if (!a.isEmpty() && a.first() == QLatin1String("--let")) {
        let = true;
        a.removeFirst();
    }
    if (a.size() < 2 || a.first().startsWith(QLatin1String("--")))
        return usage();
    const QString progId = a.takeFirst();
    const QString member = a.takeFirst();

    std::vector<Variant> values; // reserved first, so by-reference pointers stay valid
    values.reserve(static_cast<size_t>(a.size()));
    std::vector<bool> byRef;
    for (int i = 0; i < a.size(); ++i) {
        bool ref = false;
        if (a[i] == QLatin1String("--ref")) {
            if (++i >= a.size())
                return usage();
            ref = true;
        }
        values.emplace_back(a[i]);
        byRef.push_back(ref);
    }
    if (let && values.size() != 1)
        return usage();
    std::vector<Variant> args;
    for (size_t i = 0; i < values.size(); ++i)
        args.push_back(byRef[i] ? Variant::ref(&values[i]) : values[i]);

    QByteArray out;
    auto print = [&](const QString &line) { out += platform::fileNameToBytes(line) + '\n'; };
    try {
        ObjectRef object = ObjectRef::create(progId);
        Variant result = object.invoke(member, let ? InvokeLet : (InvokeMethod | InvokeGet), args);
        print(result.display());
        for (size_t i = 0; i < values.size(); ++i)
            if (byRef[i])
                print(QString::number(i + 1) + u'=' + values[i].display());
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    } catch (const AutomationError &e) {
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
        QTextStream err(stderr);
        err << "error " << e.number();
        if (e.number() < 0)
            err << QStringLiteral(" (0x%1)").arg(static_cast<uint32_t>(e.number()), 8, 16, QLatin1Char('0'));
        err << ": " << e.text() << '\n';
        if (e.number() == hr::ClassNotRegistered || e.number() == hr::InvalidClassString)
            err << "quillon2-call: to register the library's classes, run: quillon2-call --register [LIBRARY]\n"
                   "  (LIBRARY defaults to "
                << defaultLibrary() << ")\n";
        return 1;
    }
    return 0;
}
