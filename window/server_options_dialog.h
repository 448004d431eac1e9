#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;

namespace wardix::supervision {
class Keeper;
struct EditOutcome;
}

namespace wardix::window {

class Dialogs;

// "Server Options" for one server: its own Delay, server system, daily
// restart times, health probe, console and stop, stored with its settings. Opened without a nested event
// loop; OK saves, and refuses values that are no Delay or no schedule.
class ServerOptionsDialog : public QDialog {
    Q_OBJECT
public:
    ServerOptionsDialog(QWidget *parent, supervision::Keeper &keeper, Dialogs &dialogs, const QString &id);

    QLineEdit *delayBox;
    QRadioButton *windowsNtOption;
    QRadioButton *windows9xOption;
    QLineEdit *scheduleBox;
    QLineEdit *probeBox;
    // The probe's numbers, in the order of supervision::probeNumbers().
    QList<QLineEdit *> probeNumberBoxes;
    // Console, stop, stop grace and warning, in the order of catalogue::serverOptions().
    QList<QLineEdit *> serverOptionBoxes;

    void accept() override;

private:
    // Why the boxes cannot be saved as they are, or empty.
    QString refusal() const;
    supervision::EditOutcome save();

    supervision::Keeper &keeper;
    Dialogs &dialogs;
    QString id;
};

}  // namespace wardix::window
