#pragma once

#include "platform/process_services.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>

namespace wardix::supervision {

class ServerModel;

// Sees a server's process end the moment it does, where the system tells,
// rather than at the next poll: a watch on the process of every server that
// runs or is stopping, started or adopted, and on every before-start command
// that runs, and on no other.
class EndWatch : public QObject {
    Q_OBJECT
public:
    EndWatch(const ServerModel &servers, platform::ProcessServices &processes, QObject *parent = nullptr);
    ~EndWatch() override;

    // Watches the processes the servers have now; call it after every change of them.
    void follow();

Q_SIGNALS:
    // A watched process has ended, or several at once: the supervisor looks now.
    void ended();

private:
    struct Watch;
    std::unique_ptr<Watch> watchFor(const platform::ProcessIdentity &process);

    const ServerModel &servers;
    platform::ProcessServices &processes;
    std::map<int, std::unique_ptr<Watch>> watches;  // by pid
    // Ends seen in one turn of the event loop are told once, after it.
    QTimer teller;
};

}  // namespace wardix::supervision
