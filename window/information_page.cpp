#include "window/information_page.h"

#include "catalogue/server_settings.h"
#include "window/twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace wardix::window {

InformationPage::InformationPage(QWidget *tabControl) : TabPage(tabControl, QStringLiteral("InformationPage"))
{
    place(named(new QLabel(QStringLiteral("Program:")), "Label2"), twipsRect(360, 720, 735, 255));
    LaunchProg = named(new QLineEdit(catalogue::ServerSettings::defaultProgram()), "LaunchProg");
    place(LaunchProg, twipsRect(360, 960, 4455, 285));
    LBrowse = named(new QPushButton(QStringLiteral("...")), "LBrowse");
    place(LBrowse, twipsRect(4800, 960, 375, 255));

    place(named(new QLabel(QStringLiteral("Command Line:")), "Label3"), twipsRect(360, 1320, 1455, 255));
    CmdLineVars = named(new QLineEdit, "CmdLineVars");
    place(CmdLineVars, twipsRect(360, 1560, 4815, 285));

    auto *idLabel = named(new QLabel(QStringLiteral("ID:")), "Label4");
    idLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(idLabel, twipsRect(360, 2040, 375, 255));
    IDVal = named(new QLineEdit(QStringLiteral("default")), "IDVal");
    IDVal->setMaxLength(MaxIdLength);
    place(IDVal, twipsRect(840, 2040, 1335, 285));

    ClearBTN = named(new QPushButton(QStringLiteral("Clear")), "ClearBTN");
    place(ClearBTN, twipsRect(360, 2520, 975, 375));
    AddBTN = named(new QPushButton(QStringLiteral("Add")), "AddBTN");
    place(AddBTN, twipsRect(4200, 2520, 975, 375));
    LaunchBTN = named(new QPushButton(QStringLiteral("Update")), "LaunchBTN");
    place(LaunchBTN, twipsRect(4200, 3000, 975, 375));
    LaunchBTN->setEnabled(false);
}

}  // namespace wardix::window
