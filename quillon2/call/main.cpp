// quillon2-call PROGID MEMBER [ARG | --ref ARG]...: creates the object, calls the member by
// name and prints the result, then every by-reference argument as N=value.
// Exit 0 on success, 1 on an automation error (number and text on stderr), 2 on a usage error.
// Arguments and results are file names as much as texts: bytes that are not UTF-8 pass both
// ways unchanged (platform/FileNameCodec.h).
#include "platform/FileNameCodec.h"
#include "platform/component/ObjectRef.h"

#include <QApplication>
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

int usage()
{
    std::fputs("usage: quillon2-call [--let] PROGID MEMBER [ARG | --ref ARG]...\n"
               "  Calls MEMBER of a new PROGID object by name. Arguments are texts, which the\n"
               "  member converts to the numbers or Booleans it takes; --ref passes the next\n"
               "  one by reference and prints its value afterwards as N=value. --let writes\n"
               "  the property MEMBER with the last argument.\n",
               stderr);
    return 2;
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
        return 1;
    }
    return 0;
}
