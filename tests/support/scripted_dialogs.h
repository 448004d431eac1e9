#pragma once

#include "window/dialogs.h"

#include <QStringList>

namespace wardix::test {

// Answers the window's dialogs at once and remembers what was shown.
class ScriptedDialogs final : public window::Dialogs {
public:
    struct Shown {
        QString kind;  // "information", "critical", "open" or "view"
        QString title;
        QString text;
        QString details;
    };

    void information(const QString &text) override { shown.append({"information", "Wardix", text, {}}); }
    void critical(const QString &title, const QString &text, const QString &details) override
    {
        shown.append({"critical", title, text, details});
    }
    void openFileDialog(const QString &title, const QString &directory, const QString &filter,
                        const std::function<void(const QString &)> &chosen) override
    {
        shown.append({"open", title, directory + '|' + filter, {}});
        if (!fileToChoose.isEmpty())
            chosen(fileToChoose);
    }
    bool openFile(const QString &path) override
    {
        shown.append({"view", "", path, {}});
        return true;
    }

    QList<Shown> shown;
    QString fileToChoose;  // empty: the operator cancels
};

}  // namespace wardix::test
