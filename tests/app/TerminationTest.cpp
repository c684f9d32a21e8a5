// The real program, offscreen: a session that ends (SIGTERM, SIGHUP) while a start-up message
// box waits for an answer ends the program, with the status it has when the box is answered.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

struct Case {
    const char *what;
    const char *ini;  // Korvane.ini before the start
    QStringList args; // the command line
    int signal;
    int exitCode;
    const char *iniAfter; // a line the settings hold afterwards, "" for none
};

// Starts korvane, waits for its first message box, sends the signal, returns the exit code
// (-1 when it did not end).
int endWhileBoxIsUp(const QString &config, const Case &c, QByteArray *log)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "korvane.prompt.info=true");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(KORVANE_PROGRAM, c.args);
    if (!p.waitForStarted(30000))
        return -1;
    while (!log->contains("message box:") && p.state() == QProcess::Running && p.waitForReadyRead(60000))
        *log += p.readAll();
    if (!log->contains("message box:")) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    ::kill(pid_t(p.processId()), c.signal);
    if (!p.waitForFinished(30000)) {
        *log += "\n(still running)";
        p.kill();
        p.waitForFinished();
        return -1;
    }
    *log += p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 128 + p.exitCode();
}

} // namespace

TEST(Termination, EndsCleanlyWhileAStartUpBoxIsUp)
{
    const Case cases[] = {
        {"a setting that is no number", "[Main]\nLanguage=abc\n", {}, SIGTERM, 1, ""},
        {"the same, on hang-up", "[Main]\nLanguage=abc\n", {}, SIGHUP, 1, ""},
        {"a catalogue that cannot be opened", "", {"/nonexistent/none.vdb"}, SIGTERM, 0, "UseLastUseFile="},
        {"the same, on hang-up", "", {"/nonexistent/none.vdb"}, SIGHUP, 0, "UseLastUseFile="},
    };
    for (const Case &c : cases) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString config = home.path() + "/config";
        QDir().mkpath(config + "/Korvane");
        QFile ini(config + "/Korvane/Korvane.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(c.ini);
        ini.close();
        QByteArray log;
        EXPECT_EQ(endWhileBoxIsUp(config, c, &log), c.exitCode) << c.what << "\n" << log.constData();
        if (*c.iniAfter) { // the window closed as the user would close it: the settings stored
            ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
            EXPECT_TRUE(ini.readAll().contains(c.iniAfter)) << c.what;
            ini.close();
        }
    }
}
