// How much output a log rotation loses: the server goes on appending while
// Wardix copies its log to <ID>.log.1 and empties it, and whatever it appends
// between the end of the copy and the emptying is in neither file. The fake
// server writes numbered 64-byte lines, one write each, so the gap between
// the last line of .log.1 and the first line of the log after each rotation
// is the loss.
//
// Usage: log_rotation_loss [ROTATIONS] (50 by default)

#include "support/numbered_lines.h"

#include "platform/process_services.h"
#include "supervision/output_logs.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

using wardix::test::NumberedLineBytes;
using namespace std::chrono_literals;

// The number of the line at offset, once the file holds it whole.
std::optional<std::uint64_t> lineAt(const QString &path, qint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return std::nullopt;
    const QByteArray line = file.read(NumberedLineBytes);
    const auto numbers = wardix::test::lineNumbers(line.toStdString());
    return numbers && numbers->size() == 1 ? std::optional(numbers->front()) : std::nullopt;
}

struct Loss {
    int rotations = 0;
    int withLoss = 0;
    std::uint64_t linesLost = 0;
    std::uint64_t mostLinesLost = 0;
};

// Rotates a log of limit bytes as soon as it is over, rotations times.
Loss measure(double bytesPerSecond, qint64 limit, int rotations)
{
    Loss loss;
    QTemporaryDir data;
    const wardix::supervision::OutputLogs logs(data.path(), limit);
    const auto log = logs.prepare("srv");
    if (!log.ok())
        return loss;
    const auto processes = wardix::platform::createProcessServices();
    const auto started = processes->start(
        {FAKE_SERVER_PATH, "--write-rate " + std::to_string(std::int64_t(bytesPerSecond)), "", log.value().toStdString()});
    if (!started.ok()) {
        std::fprintf(stderr, "%s\n", started.message().c_str());
        return loss;
    }
    const QString older = log.value() + ".1";
    const auto deadline = std::chrono::steady_clock::now() + 10min;
    while (loss.rotations < rotations && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        if (QFileInfo(log.value()).size() <= limit)
            continue;
        logs.keepBounded("srv");
        const qint64 olderSize = QFileInfo(older).size();
        const std::optional<std::uint64_t> lastCopied = lineAt(older, olderSize - qint64(NumberedLineBytes));
        std::optional<std::uint64_t> firstKept;
        while (!(firstKept = lineAt(log.value(), 0)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        if (!lastCopied || !firstKept)
            break;
        const std::uint64_t lost = *firstKept - *lastCopied - 1;
        ++loss.rotations;
        loss.withLoss += lost > 0;
        loss.linesLost += lost;
        loss.mostLinesLost = std::max(loss.mostLinesLost, lost);
    }
    processes->forceStop(started.value());
    while (processes->query(started.value()).status == wardix::platform::ProcessStatus::Running)
        std::this_thread::sleep_for(5ms);
    return loss;
}

}  // namespace

int main(int argc, char **argv)
{
    const int rotations = argc > 1 ? std::atoi(argv[1]) : 50;
    std::printf("| writer | log limit | rotations | rotations that lost output | lines lost | most bytes lost in one |\n");
    std::printf("|---|---|---|---|---|---|\n");
    const struct {
        const char *name;
        double bytesPerSecond;
        qint64 limit;
    } runs[] = {
        {"1 MB/s", 1e6, 256 * 1024},
        {"10 MB/s", 1e7, 1024 * 1024},
        {"as fast as it can", 0, 10 * 1024 * 1024},
    };
    for (const auto &run : runs) {
        const Loss loss = measure(run.bytesPerSecond, run.limit, rotations);
        std::printf("| %s | %lld KiB | %d | %d | %llu | %llu |\n", run.name, static_cast<long long>(run.limit / 1024),
                    loss.rotations, loss.withLoss, static_cast<unsigned long long>(loss.linesLost),
                    static_cast<unsigned long long>(loss.mostLinesLost * NumberedLineBytes));
        std::fflush(stdout);
    }
    return 0;
}
