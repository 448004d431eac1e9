/*
 * Builds a form for the options of one server, filled with what is in force now, and stores the
 * whole form when OK is pressed. accept() first runs refusal(), which checks the boxes without
 * writing anything, and then save(), which hands the settings one by one to the keeper's editor.
 * The boxes for probe numbers and server options are tied to the tables probeNumbers() and
 * serverOptions() by position alone, so the order in which the constructor makes them must be that
 * of the tables.
 */
#include "window/server_options_dialog.h"

#include "catalogue/id_bytes.h"
#include "catalogue/server_options.h"
#include "catalogue/server_settings.h"
#include "supervision/daily_restarts.h"
#include "supervision/health_probe.h"
#include "supervision/keeper.h"
#include "window/dialogs.h"
#include "window/tab_page.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace wardix::window {

// The constructor sets one of line and lines and not the other, so a null line means that lines
// holds the text.
QString ServerOptionsDialog::OptionBox::text() const
{
    return line ? line->text() : lines->toPlainText();
}

void ServerOptionsDialog::OptionBox::setText(const QString &text) const
{
    if (line)
        line->setText(text);
    else
        lines->setPlainText(text);
}

QWidget *ServerOptionsDialog::OptionBox::widget() const
{
    // The cast gives both branches one type, as a QLineEdit pointer and a QPlainTextEdit pointer
    // do not convert to each other.
    return line ? static_cast<QWidget *>(line) : lines;
}

ServerOptionsDialog::ServerOptionsDialog(QWidget *parent, supervision::Keeper &keeper, Dialogs &dialogs,
                                         const QString &id)
    : QDialog(parent), keeper(keeper), dialogs(dialogs), id(id)
{
    setObjectName(QStringLiteral("ServerOptions"));
    setWindowTitle(QStringLiteral("Server Options: %1").arg(catalogue::idForDisplay(id)));
    const catalogue::ServerSettings &settings = keeper.settings();

    delayBox = named(new QLineEdit(settings.delay(id)), "OptDelayVal");
    windowsNtOption = named(new QRadioButton(QStringLiteral("Windows &NT")), "OptServerSys0");
    windows9xOption = named(new QRadioButton(QStringLiteral("Windows &95/98")), "OptServerSys1");
    (settings.isWindows9x(id) ? windows9xOption : windowsNtOption)->setChecked(true);
    scheduleBox = named(new QLineEdit(settings.schedule(id)), "OptScheduleVal");
    scheduleBox->setPlaceholderText(QStringLiteral("none, or HH:MM,HH:MM"));

    probeBox = named(new QLineEdit(settings.value(id, catalogue::ServerSettings::ProbeSuffix)), "OptProbeVal");
    probeBox->setPlaceholderText(QStringLiteral("none, or tcp|udp|a2s HOST:PORT [HEX]"));
    const supervision::ProbeTimes times = supervision::storedProbeTimes(settings, id);
    // Names and captions follow the order of probeNumbers(). There are four of each, so a fifth
    // number in that table needs an entry in both arrays.
    const char *numberNames[] = {"OptProbeGraceVal", "OptProbeEveryVal", "OptProbeTimeoutVal", "OptProbeFailuresVal"};
    const QString numberCaptions[] = {QStringLiteral("&Grace after a start (secs.):"),
                                      QStringLiteral("Probe &every (secs.):"), QStringLiteral("&Time-out (secs.):"),
                                      QStringLiteral("&Failures in a row:")};
    auto *probe = new QGroupBox(QStringLiteral("Health Probe"));
    auto *probeForm = new QFormLayout(probe);
    probeForm->addRow(QStringLiteral("&Probe:"), probeBox);
    for (std::size_t i = 0; i < supervision::probeNumbers().size(); ++i) {
        const supervision::ProbeNumber &number = supervision::probeNumbers()[i];
        // The table entry holds a pointer to a member of ProbeTimes, and times.*number.field reads
        // that member. The box thus shows the time that applies to this server.
        probeNumberBoxes << named(new QLineEdit(QString::number(times.*number.field)), numberNames[i]);
        probeForm->addRow(numberCaptions[i], probeNumberBoxes.last());
    }

    // How the server runs, each shown as it applies now (a default is shown
    // as what it means).
    const std::optional<catalogue::WarnSetting> warn = catalogue::storedWarn(settings, id);
    // The call takes a list of ids and is given just this one, so front() is this server's limit.
    const std::optional<int> memoryLimit = catalogue::storedMemoryLimitsMb(settings, {id}).front();
    // The ten texts here and the ten names, captions and hints below are read with the same index
    // as serverOptions(). An option added to or moved in that table must be added or moved in all
    // four arrays, or a box would show and store the value of another option. A missing warning
    // gives an empty box, in which the hint shows, while a missing memory limit is written out as
    // "none".
    const QString optionTexts[] = {
        catalogue::storedConsole(settings, id).text(),
        catalogue::storedStop(settings, id).text(),
        QString::number(catalogue::storedStopGraceSeconds(settings, id)),
        warn ? warn->text() : QString(),
        catalogue::envText(catalogue::storedEnv(settings, id)),
        catalogue::restartOnText(catalogue::storedRestartOn(settings, id)),
        memoryLimit ? QString::number(*memoryLimit) : QStringLiteral("none"),
        catalogue::storedBeforeStart(settings, id).commandLine,
        QString::number(catalogue::storedBeforeStartTimeoutSeconds(settings, id)),
        catalogue::storedBeforeStartMustPass(settings, id) ? QStringLiteral("on") : QStringLiteral("off")};
    const char *optionNames[] = {"OptConsoleVal", "OptStopVal", "OptStopGraceVal", "OptWarnVal",
                                 "OptEnvVal",     "OptRestartOnVal", "OptMemoryLimitVal", "OptBeforeStartVal",
                                 "OptBeforeStartTimeoutVal", "OptBeforeStartMustPassVal"};
    const QString optionCaptions[] = {QStringLiteral("&Console:"), QStringLiteral("&Stop by:"),
                                      QStringLiteral("Stop gr&ace (secs.):"), QStringLiteral("&Warn before restarts:"),
                                      QStringLiteral("En&vironment:"), QStringLiteral("Restart &on:"),
                                      QStringLiteral("&Memory limit (MB):"), QStringLiteral("&Before each start run:"),
                                      QStringLiteral("Before-start t&ime-out (secs.):"),
                                      QStringLiteral("Start only if it &passes:")};
    const QString optionHints[] = {QStringLiteral("stdin, none, or rcon HOST:PORT"),
                                   QStringLiteral("signal TERM, console quit, or rcon quit"), QString(),
                                   QStringLiteral("none, or MINUTES,MINUTES TEXT with {minutes}"),
                                   QStringLiteral("NAME=VALUE or -NAME, one a line"), QString(), QString(),
                                   QStringLiteral("none, or a command line, as in steamcmd +quit"), QString(),
                                   QStringLiteral("on or off")};
    auto *running = new QGroupBox(QStringLiteral("Console, Stop and Running"));
    auto *runningForm = new QFormLayout(running);
    // One index picks the table entry, the text, the name, the hint and the caption. Index 0, for
    // instance, makes the box captioned Console, and appending in this order lets refusal() and
    // save() find the entry again from the box's position.
    for (std::size_t i = 0; i < catalogue::serverOptions().size(); ++i) {
        OptionBox box;
        // A setting of several entries takes one a line.
        if (catalogue::serverOptions()[i].changed) {
            box.lines = named(new QPlainTextEdit(optionTexts[i]), optionNames[i]);
            box.lines->setPlaceholderText(optionHints[i]);
            // By default Tab would type a tab character into this box, and the keyboard could not
            // move on to the next one with it.
            box.lines->setTabChangesFocus(true);
            // Room for about four lines of text in the box's own font: a line spacing of 16 pixels
            // gives a height of 64. Longer text scrolls.
            box.lines->setFixedHeight(box.lines->fontMetrics().lineSpacing() * 4);
        } else {
            box.line = named(new QLineEdit(optionTexts[i]), optionNames[i]);
            box.line->setPlaceholderText(optionHints[i]);
        }
        serverOptionBoxes << box;
        runningForm->addRow(optionCaptions[i], box.widget());
    }

    // Radio buttons exclude each other among the children of one parent, so the two share this
    // group box and checking one unchecks the other.
    auto *system = new QGroupBox(QStringLiteral("Server System"));
    auto *systemLayout = new QVBoxLayout(system);
    systemLayout->addWidget(windowsNtOption);
    systemLayout->addWidget(windows9xOption);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Restart &delay (secs.):"), delayBox);
    form->addRow(system);
    form->addRow(QStringLiteral("Daily &restarts at:"), scheduleBox);
    form->addRow(probe);
    form->addRow(running);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // OK leads to this class's accept(), which may keep the dialog open, and not straight to that
    // of QDialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &ServerOptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ServerOptionsDialog::reject);
    // The boxes were made without a parent. Setting this layout on the dialog makes them its
    // children, so they are deleted together with it.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// A problem from either step is shown and the dialog stays open with the texts as typed, so they
// can be corrected and OK pressed again. QDialog::accept() is reached only when everything was
// stored.
void ServerOptionsDialog::accept()
{
    QString problem = refusal();
    if (problem.isEmpty()) {
        const supervision::EditOutcome outcome = save();
        problem = outcome.done ? QString() : outcome.message;
    }
    if (!problem.isEmpty()) {
        dialogs.critical(QStringLiteral("Wardix"), problem);
        return;
    }
    QDialog::accept();
}

// Goes through the boxes from the restart delay to the last server option and returns the message
// of the first one that does not parse, or an empty string when all do. It writes nothing, so a
// typing mistake in the last box is found before the first setting is stored.
QString ServerOptionsDialog::refusal() const
{
    // Trimmed just as save() does it, so that the text checked is the text stored.
    const QString delay = delayBox->text().trimmed();
    if (!supervision::isDelayText(delay))
        return supervision::delayRefusal(delay);
    if (const Result<QList<QTime>> times = supervision::parseSchedule(scheduleBox->text()); !times.ok())
        return messageText(times);
    if (const auto probe = supervision::parseProbe(probeBox->text()); !probe.ok())
        return messageText(probe);
    for (qsizetype i = 0; i < probeNumberBoxes.size(); ++i) {
        const auto value = supervision::probeNumberValue(supervision::probeNumbers()[std::size_t(i)],
                                                         probeNumberBoxes[i]->text());
        if (!value.ok())
            return messageText(value);
    }
    for (qsizetype i = 0; i < serverOptionBoxes.size(); ++i) {
        // Only whether the text can be stored matters here. The converted value is dropped, and
        // save() passes the box's text to the editor again.
        const Result<QString> value = catalogue::serverOptions()[std::size_t(i)].storable(serverOptionBoxes[i].text());
        if (!value.ok())
            return messageText(value);
    }
    return QString();
}

// Must run after refusal() has passed the same texts, as the parsed schedule is taken below
// without asking whether parsing worked. The settings go in one at a time and the first failure
// ends the work; those stored before it stay stored, since nothing here takes them back.
supervision::EditOutcome ServerOptionsDialog::save()
{
    supervision::CatalogueEditor &editor = keeper.editor();
    // Delay and server system are stored together in one call, the system as "1" for Windows 95/98
    // and "0" for Windows NT.
    supervision::EditOutcome outcome = editor.setRestartOptions(
        id, delayBox->text().trimmed(), windows9xOption->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (outcome.done)
        outcome = editor.setSchedule(id, supervision::parseSchedule(scheduleBox->text()).value());
    if (outcome.done)
        outcome = editor.setProbe(id, probeBox->text());
    // outcome.done is tested before each box, so a failure stops the loop and is not overwritten
    // by a later success. If the second number fails, the third and fourth and all server options
    // are skipped, and accept() shows the message of the second.
    for (qsizetype i = 0; outcome.done && i < probeNumberBoxes.size(); ++i)
        outcome = editor.setProbeNumber(id, QLatin1String(supervision::probeNumbers()[std::size_t(i)].name),
                                        probeNumberBoxes[i]->text());
    // The box of a setting of several entries holds all of them.
    for (qsizetype i = 0; outcome.done && i < serverOptionBoxes.size(); ++i)
        outcome = editor.setServerOption(id, catalogue::serverOptions()[std::size_t(i)], serverOptionBoxes[i].text(),
                                         supervision::CatalogueEditor::Entries::Replace);
    return outcome;
}

}  // namespace wardix::window
