#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace wardix::window {

// Every modal dialog the window shows goes through here, so tests can answer them.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Information icon, title "Wardix".
    virtual void information(const QString &text) = 0;
    // Critical icon; details, when given, can be unfolded under the text.
    virtual void critical(const QString &title, const QString &text, const QString &details = QString()) = 0;
    // Shows an Open dialog and returns at once, so that timers keep running
    // while it is open; chosen gets the chosen file's full path, and is never
    // called when the operator cancels.
    virtual void openFileDialog(const QString &title, const QString &directory, const QString &filter,
                                const std::function<void(const QString &)> &chosen) = 0;
    // Opens a file in the desktop's viewer for it; false when none could.
    virtual bool openFile(const QString &path) = 0;
};

class QtDialogs final : public Dialogs {
public:
    explicit QtDialogs(QWidget *parent) : parent(parent) {}

    void information(const QString &text) override;
    void critical(const QString &title, const QString &text, const QString &details = QString()) override;
    void openFileDialog(const QString &title, const QString &directory, const QString &filter,
                        const std::function<void(const QString &)> &chosen) override;
    bool openFile(const QString &path) override;

private:
    QWidget *parent;
};

}  // namespace wardix::window
