/*
 * Tells listeners about changes of servers and supplies the texts that go with them. An event is
 * stamped and emitted in one step and not kept, so a listener that connects later does not get
 * earlier ones. Stamps use the system clock, waits the steady clock.
 */
#include "supervision/server_events.h"

#include "platform/clock.h"

#include <algorithm>
#include <array>
#include <utility>

namespace wardix::supervision {

namespace {

using Kind = ServerEvent::Kind;

constexpr std::array<std::pair<Kind, const char *>, 16> KindNames{{
    {Kind::Added, "added"},
    {Kind::Removed, "removed"},
    {Kind::Started, "started"},
    {Kind::Adopted, "adopted"},
    {Kind::Ended, "ended"},
    {Kind::RestartPending, "restart-pending"},
    {Kind::Restarted, "restarted"},
    {Kind::Stopping, "stopping"},
    {Kind::Stopped, "stopped"},
    {Kind::StartFailed, "start-failed"},
    {Kind::CrashLoop, "crash-loop"},
    {Kind::ProbeFailed, "probe-failed"},
    {Kind::ProbeAnswered, "probe-answered"},
    {Kind::PlannedRestart, "planned-restart"},
    {Kind::Preparing, "preparing"},
    {Kind::BeforeStartFailed, "before-start-failed"},
}};

}  // namespace

QString kindName(Kind kind)
{
    for (const auto &[k, name] : KindNames) {
        if (k == kind)
            return QLatin1String(name);
    }
    // A kind without an entry in KindNames gives a null string, so a new kind needs a name there
    // and a larger array size.
    return QString();
}

ServerEvents::ServerEvents(const platform::Clock &clock, QObject *parent) : QObject(parent), clock(clock) {}

void ServerEvents::tell(const QString &id, Kind kind, const QString &detail)
{
    Q_EMIT happened({clock.now(), id, kind, detail});
}

QString ServerEvents::waitUntil(std::chrono::steady_clock::time_point due) const
{
    // A due time already past counts as zero, and parts of a second round up: 29.2 s left gives
    // "in 30 s", an overdue one "in 0 s".
    const auto left = std::max(due - clock.steadyNow(), std::chrono::steady_clock::duration::zero());
    return QStringLiteral("in %1 s").arg(std::chrono::ceil<std::chrono::seconds>(left).count());
}

}  // namespace wardix::supervision
