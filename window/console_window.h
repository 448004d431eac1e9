#pragma once

#include "supervision/log_follower.h"
#include "window/output_text.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QTextCharFormat;

namespace wardix::supervision {
class ConsoleLines;
class ServerModel;
}  // namespace wardix::supervision

namespace wardix::window {

class ConsoleInput;

// One server's console, a window of its own beside the main one: the
// server's output as it writes it, its last lines first, a line to send to
// it, and its state as the list shows it. Nothing in it waits: the keeper's
// timers go on while it is open.
class ConsoleWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaxLines = 5000;
    static constexpr qint64 BacklogBytes = 64 * 1024;
    // Begins the lines that are Wardix's own, not the server's.
    static constexpr auto NotePrefix = "Wardix: ";
    // Begins a sent line, as it is shown.
    static constexpr auto SentPrefix = "> ";

    ConsoleWindow(const supervision::ServerModel &servers, supervision::ConsoleLines &consoles, const QString &logPath,
                  const QString &id);

    const QString &serverId() const { return id; }

    QLabel *stateIcon;
    QLabel *stateText;
    QPlainTextEdit *output;
    ConsoleInput *input;

private:
    void send(const QString &line);
    void takeOutput(const QByteArray &bytes);
    void showPendingOutput();
    // A line of Wardix's own, told apart from the server's.
    void note(const QString &text);
    // text on a line of its own.
    void showLine(const QString &text, const QTextCharFormat &format);
    void append(const QString &text, const QTextCharFormat &format);
    void showState();

    const supervision::ServerModel &servers;
    supervision::ConsoleLines &consoles;
    QString id;
    supervision::LogFollower log;
    OutputText outputText;
    QString pendingOutput;  // taken, not shown yet: shown at most MaxLines at a time
};

}  // namespace wardix::window
