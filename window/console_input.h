#pragma once

#include <QLineEdit>
#include <QStringList>

namespace wardix::window {

// The line typed to a server's console: Enter hands it on, Up and Down bring
// back the lines entered before, as a shell does, and the line being typed
// after the last of them.
class ConsoleInput : public QLineEdit {
    Q_OBJECT
public:
    static constexpr qsizetype HistoryLines = 100;

    explicit ConsoleInput(QWidget *parent = nullptr);

Q_SIGNALS:
    // A line that is not empty; the box is empty again.
    void entered(const QString &line);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void enter();
    void recall(qsizetype step);

    QStringList history;  // oldest first, none twice in a row
    qsizetype place = 0;  // in history; history.size() is the line being typed
    QString draft;        // the line being typed, while one before is shown
};

}  // namespace wardix::window
