/*
 * Builds the metrics page from a table: each row of ServerMetrics joins a name, type and help with
 * a function that reads one figure from a ServerState. metricsText writes two figures about the
 * keeper itself, then goes through the rows and, for each, through the servers, so a new server
 * metric needs only a new row. The page is made afresh on each call and nothing is kept between
 * calls.
 */
#include "control/metrics_report.h"

#include "catalogue/id_bytes.h"
#include "supervision/server_model.h"

#include "wardix_version.h"

#include <optional>

namespace wardix::control {

namespace {

using supervision::ServerState;

// One metric with a sample for each server it applies to.
struct ServerMetric {
    const char *name;
    const char *type;
    const char *help;
    // Returns nothing when the metric does not apply to the server, whose line is then left out.
    // The lambdas capture nothing, so they fit a plain function pointer and the table can be
    // constexpr.
    std::optional<double> (*value)(const ServerState &server);
};

// Returns an optional, so that a row can choose between this and nullopt in one conditional
// expression.
std::optional<double> flag(bool on)
{
    return on ? 1.0 : 0.0;
}

// What a running server used at the last poll, once measured.
const supervision::ServerUse *measured(const ServerState &s)
{
    // The state is tested as well, so that a use still held for a server that no longer runs is
    // not shown. The pointer leads into s and is good only as long as s is.
    return s.state == supervision::RunState::Running && s.use ? &*s.use : nullptr;
}

// A figure nobody measured (CPU before a second poll, say) is left out rather than shown as a number.
constexpr ServerMetric ServerMetrics[] = {
    {"wardix_server_up", "gauge", "Whether the server's process runs (1) or not (0).",
     [](const ServerState &s) { return flag(s.state == supervision::RunState::Running); }},
    {"wardix_server_wanted", "gauge",
     "Whether the operator wants the server running (1: started and not stopped since) or not (0).",
     [](const ServerState &s) { return flag(s.wanted); }},
    {"wardix_server_restarts_total", "counter",
     "Restarts after the server ended by itself, since the operator last started it.",
     [](const ServerState &s) { return std::optional<double>(s.restarts); }},
    {"wardix_server_crash_loop", "gauge",
     "Whether the server ends again and again soon after its start (1) or not (0).",
     [](const ServerState &s) { return flag(s.inCrashLoop()); }},
    {"wardix_server_probe_answered", "gauge",
     "Whether the last health probe of the server's run was answered (1) or not (0); none before its first.",
     [](const ServerState &s) { return s.lastProbe ? flag(s.lastProbe->answered) : std::nullopt; }},
    {"wardix_server_probe_round_trip_seconds", "gauge",
     "The round trip of the server's last health probe, when it was answered.",
     [](const ServerState &s) {
         // Milliseconds become seconds, as the metric's name says: 25 ms is written as 0.025.
         return s.lastProbe && s.lastProbe->answered ? std::optional<double>(s.lastProbe->roundTripMs / 1000.0)
                                                     : std::nullopt;
     }},
    {"wardix_server_cpu_ratio", "gauge",
     "The CPU time all the server's processes used since the poll before, per second: 1 for one core kept busy.",
     [](const ServerState &s) {
         // A use can be there without its cpuPercent, so both are tested. 250 percent, two and a
         // half cores, gives 2.5.
         const supervision::ServerUse *use = measured(s);
         return use && use->cpuPercent ? std::optional<double>(*use->cpuPercent / 100.0) : std::nullopt;
     }},
    {"wardix_server_memory_bytes", "gauge", "The resident memory of all the server's processes at the last poll.",
     [](const ServerState &s) {
         const supervision::ServerUse *use = measured(s);
         return use ? std::optional<double>(double(use->memoryBytes)) : std::nullopt;
     }},
};

// A label's value as the format writes it: backslash, double quote and line
// feed escaped.
QByteArray labelValue(const QString &text)
{
    QByteArray escaped;
    // Going byte by byte is right for UTF-8: the bytes of a longer character are all 0x80 or
    // above, so none is mistaken for a character to escape. The text a"b becomes a\"b.
    for (const char c : text.toUtf8()) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c == '\n' ? QByteArray("\\n") : QByteArray(1, c);
    }
    return escaped;
}

// help is written unescaped, so the texts passed in must hold no backslash or line feed.
void describe(QByteArray &text, const char *name, const char *type, const char *help)
{
    text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

}  // namespace

QByteArray metricsText(const supervision::ServerModel &servers, std::chrono::milliseconds keeperUpTime)
{
    QByteArray text;
    describe(text, "wardix_build_info", "gauge", "The version of the Wardix that keeps the servers; always 1.");
    text += "wardix_build_info{version=\"" + labelValue(QLatin1String(Version)) + "\"} 1\n";
    describe(text, "wardix_keeper_uptime_seconds", "gauge", "How long this Wardix has kept the servers.");
    text += "wardix_keeper_uptime_seconds " + QByteArray::number(keeperUpTime.count() / 1000.0, 'f', 3) + '\n';
    // Metrics outside and servers inside, because the format wants all samples of a metric
    // together under its HELP and TYPE lines. Those two lines are written even when no server has
    // a value.
    for (const ServerMetric &metric : ServerMetrics) {
        describe(text, metric.name, metric.type, metric.help);
        // Slots count from 1, so the last one is serverCount() itself.
        for (int slot = 1; slot <= servers.serverCount(); ++slot) {
            const ServerState &server = servers.server(slot);
            // 15 digits keep memory figures whole: 8589934592 bytes would come out as 8.58993e+09
            // with the default of six.
            if (const std::optional<double> value = metric.value(server))
                text += QByteArray(metric.name) + "{id=\"" + labelValue(catalogue::idWithEscapedBytes(server.id))
                        + "\"} " + QByteArray::number(*value, 'g', 15) + '\n';
        }
    }
    return text;
}

}  // namespace wardix::control
