/*
 * Turns the system's end signals of processes into one ended() signal. follow() rebuilds the map
 * of watches from the model, keeping those whose process is unchanged and letting watchFor() make
 * the rest. A notifier that fires switches itself off and starts the zero-interval teller, whose
 * timeout emits ended(). No server is changed here: whoever receives ended() has to find out which
 * process is gone.
 */
#include "supervision/end_watch.h"

#include "supervision/server_model.h"

#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif

namespace wardix::supervision {

struct EndWatch::Watch {
    platform::ProcessIdentity process;
    std::unique_ptr<platform::EndSignal> signal;  // none where the system cannot tell: the poll sees the end
#ifdef Q_OS_WIN
    // Declared after signal so that it is destroyed first, while the signal whose handle it waits
    // on still exists.
    std::unique_ptr<QWinEventNotifier> notifier;
#else
    std::unique_ptr<QSocketNotifier> notifier;
#endif
};

EndWatch::EndWatch(const ServerModel &servers, platform::ProcessServices &processes, QObject *parent)
    : QObject(parent), servers(servers), processes(processes)
{
    teller.setSingleShot(true);
    teller.setInterval(0);
    connect(&teller, &QTimer::timeout, this, &EndWatch::ended);
}

EndWatch::~EndWatch() = default;

void EndWatch::follow()
{
    std::map<int, std::unique_ptr<Watch>> current;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        const ServerState &server = servers.server(slot);
        const bool preparing = server.state == RunState::Preparing;
        const platform::ProcessIdentity &process = preparing ? server.preparing.process : server.process;
        if ((!server.hasProcess() && !preparing) || process.pid <= 0)
            continue;
        // A pid can be reused, so the start ticks must match too. A kept watch is moved, not
        // rebuilt: one that has already fired stays switched off and does not tell the same end
        // again.
        if (const auto known = watches.find(process.pid);
            known != watches.end() && known->second->process.startTicks == process.startTicks)
            current[process.pid] = std::move(known->second);
        else
            current[process.pid] = watchFor(process);
    }
    // What no server has any more is no longer watched.
    watches = std::move(current);
}

std::unique_ptr<EndWatch::Watch> EndWatch::watchFor(const platform::ProcessIdentity &process)
{
    auto watch = std::make_unique<Watch>();
    watch->process = process;
    watch->signal = processes.endSignal(process);
    // Kept even without a signal, so later calls of follow() do not ask for it again.
    if (!watch->signal)
        return watch;
    const auto seen = [this, ended = watch.get()] {
        // It stays signalled once ended: one word of it is enough.
        ended->notifier->setEnabled(false);
        teller.start();
    };
#ifdef Q_OS_WIN
    watch->notifier = std::make_unique<QWinEventNotifier>(reinterpret_cast<Qt::HANDLE>(watch->signal->native()));
    connect(watch->notifier.get(), &QWinEventNotifier::activated, this, seen);
#else
    watch->notifier = std::make_unique<QSocketNotifier>(qintptr(watch->signal->native()), QSocketNotifier::Read);
    connect(watch->notifier.get(), &QSocketNotifier::activated, this, seen);
#endif
    return watch;
}

}  // namespace wardix::supervision
