#pragma once

#include <QString>
#include <QStringList>

namespace wardix::catalogue {
class IdListFile;
class ServerSettings;
}  // namespace wardix::catalogue
namespace wardix::supervision {
class ServerModel;
class Supervisor;
}

namespace wardix::window {

class Dialogs;
class InformationPage;
class MonitorPage;

// The commands that change the catalogue of servers from the window.
class ServerEditor {
public:
    ServerEditor(const supervision::ServerModel &servers, const catalogue::IdListFile &idList,
                 const catalogue::ServerSettings &settings, InformationPage &editor, MonitorPage &monitor,
                 Dialogs &dialogs, supervision::Supervisor &supervisor)
        : servers(servers), idList(idList), settings(settings), editor(editor), monitor(monitor), dialogs(dialogs),
          supervisor(supervisor)
    {
    }

    static constexpr auto BrowseTitle = "Locate Program File";
    static QString browseFilter();

    void add();
    void update();
    void clear();
    void browse();
    // Loads the server of row (1-based) into the editor and the Monitor options.
    void load(int row);
    // Removes the selected server from the list; its process, if any, keeps
    // running, and one that is stopping is stopped all the same.
    void deleteSelected();

private:
    // The IDs of the list and of IDVAL.DAT.
    QStringList registeredIds() const;
    void reportFailure(const QString &message);

    const supervision::ServerModel &servers;
    const catalogue::IdListFile &idList;
    const catalogue::ServerSettings &settings;
    InformationPage &editor;
    MonitorPage &monitor;
    Dialogs &dialogs;
    supervision::Supervisor &supervisor;
};

}  // namespace wardix::window
