#pragma once

#include <QString>

namespace wardix::supervision {
class Keeper;
struct EditOutcome;
}  // namespace wardix::supervision

namespace wardix::window {

class Dialogs;
class InformationPage;
class MonitorPage;

// The window's commands that change the catalogue of servers: the boxes in,
// the outcome in a message box.
class ServerEditor {
public:
    ServerEditor(supervision::Keeper &keeper, InformationPage &editor, MonitorPage &monitor, Dialogs &dialogs)
        : keeper(keeper), editor(editor), monitor(monitor), dialogs(dialogs)
    {
    }

    static constexpr auto BrowseTitle = "Locate Program File";
    static QString browseFilter();

    void add();
    void update();
    void clear();
    void browse();
    // Loads the server of row (1-based) into the editor.
    void load(int row);
    // Removes the selected server from the list; its process, if any, keeps
    // running, and one that is stopping is stopped all the same.
    void deleteSelected();

private:
    void show(const supervision::EditOutcome &outcome);

    supervision::Keeper &keeper;
    InformationPage &editor;
    MonitorPage &monitor;
    Dialogs &dialogs;
};

}  // namespace wardix::window
