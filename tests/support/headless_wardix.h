#pragma once

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <string>

namespace wardix::test {

// What one run of the wardix command said.
struct CommandRun {
    int exitCode = -1;
    QString out;
    QString err;
    QByteArray outBytes;  // as written, for output that need not be UTF-8
    QByteArray errBytes;
};

// A run as a failed check tells it.
inline std::string shown(const CommandRun &run)
{
    return "exit " + std::to_string(run.exitCode) + ", out: " + run.out.toStdString() + ", err: " + run.err.toStdString();
}

// The real wardix program on a temporary data folder with its own home:
// a keeper without a window, and the commands that talk to it.
class HeadlessWardix {
public:
    // folderName: the data folder's name in the temporary home.
    explicit HeadlessWardix(const QString &folderName = QStringLiteral("data")) : folderName(folderName)
    {
        QDir(home.path()).mkpath(QStringLiteral(".config"));
    }
    ~HeadlessWardix() { kill(); }

    QString dataFolder() const { return home.filePath(folderName); }
    QString settingsFile() const { return home.filePath(QStringLiteral(".config/Wardix/Wardix.conf")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.remove(QStringLiteral("DISPLAY"));
        for (const QString &name : extra.keys())
            env.insert(name, extra.value(name));
        return env;
    }
    // What the keeper writes to standard error goes to path instead of the test's own.
    void setErrorFile(const QString &path) { errorFile = path; }
    // For the keeper and the servers it starts.
    void setEnvironmentValue(const QString &name, const QString &value) { extra.insert(name, value); }

    // Starts the keeper and waits until it answers.
    bool start()
    {
        keeper.setProcessEnvironment(environment());
        keeper.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        if (!errorFile.isEmpty())
            keeper.setStandardErrorFile(errorFile);
        keeper.setReadChannel(QProcess::StandardError);
        keeper.start(QStringLiteral(WARDIX_PATH), {QStringLiteral("--headless"), QStringLiteral("--data-folder"), dataFolder()});
        if (!keeper.waitForStarted())
            return false;
        for (int i = 0; i < 100; ++i) {
            if (run({QStringLiteral("status")}).exitCode == 0)
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QProcess &process() { return keeper; }
    const QProcess &process() const { return keeper; }

#ifndef Q_OS_WIN
    // Asks it to end as a service manager does; true once it has, within the time.
    bool terminate(int *exitCode = nullptr)
    {
        ::kill(pid_t(keeper.processId()), SIGTERM);
        const bool ended = keeper.waitForFinished(10000);
        if (exitCode)
            *exitCode = keeper.exitStatus() == QProcess::NormalExit ? keeper.exitCode() : -1;
        return ended;
    }
#endif
    void kill()
    {
        if (keeper.state() != QProcess::NotRunning) {
            keeper.kill();
            keeper.waitForFinished();
        }
    }

    // One command on this data folder, to its end.
    CommandRun run(const QStringList &arguments, const QString &folder = QString()) const
    {
        QProcess command;
        startCommand(command, arguments, folder);
        return finish(command);
    }
    // One command given input on its standard input, which then ends.
    CommandRun runWithInput(const QStringList &arguments, const QByteArray &input) const
    {
        QProcess command;
        startCommand(command, arguments);
        command.write(input);
        command.closeWriteChannel();
        return finish(command);
    }
    // Starts a command on this data folder that the caller talks to and ends.
    void startCommand(QProcess &command, const QStringList &arguments, const QString &folder = QString()) const
    {
        command.setProcessEnvironment(environment());
        command.start(QStringLiteral(WARDIX_PATH),
                      QStringList{QStringLiteral("--data-folder"), folder.isEmpty() ? dataFolder() : folder} + arguments);
    }

#ifndef Q_OS_WIN
    // One command on this data folder typed as in bash, so that an argument
    // may be any bytes ($'caf\xe9'): "wardix --data-folder DIR " + line.
    // $WARDIX_DATA is the data folder.
    CommandRun type(const QString &line) const
    {
        QProcess command;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("WARDIX"), QStringLiteral(WARDIX_PATH));
        env.insert(QStringLiteral("WARDIX_DATA"), dataFolder());
        command.setProcessEnvironment(env);
        command.start(QStringLiteral("/bin/bash"),
                      {QStringLiteral("-c"), QStringLiteral("exec \"$WARDIX\" --data-folder \"$WARDIX_DATA\" ") + line});
        return finish(command);
    }
#endif

    // Each server of `status --json` by its ID.
    QJsonObject status() const
    {
        QJsonObject byId;
        const CommandRun got = run({QStringLiteral("status"), QStringLiteral("--json")});
        for (const QJsonValue server : QJsonDocument::fromJson(got.out.toUtf8()).array())
            byId.insert(server[QStringLiteral("id")].toString(), server);
        return byId;
    }

private:
    static CommandRun finish(QProcess &command)
    {
        command.waitForFinished(120000);
        const QByteArray out = command.readAllStandardOutput();
        const QByteArray err = command.readAllStandardError();
        return {command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1, QString::fromUtf8(out),
                QString::fromUtf8(err), out, err};
    }

    QTemporaryDir home;
    QString folderName;
    QProcessEnvironment extra;
    QString errorFile;
    QProcess keeper;
};

}  // namespace wardix::test
