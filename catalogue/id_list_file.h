#pragma once

#include "catalogue/result_text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace wardix::catalogue {

// IDVAL.DAT: one server ID per line, in slot order, CR LF line ends, in the
// locale's 8-bit encoding; every line keeps its bytes (see id_bytes.h).
class IdListFile {
public:
    static constexpr auto FileName = "IDVAL.DAT";

    explicit IdListFile(const QString &directory);
    const QString &path() const { return filePath; }

    // The file's first lines, as many as there is room for servers.
    Result<QStringList> loadIds() const;
    // Adds one line at the end, creating the file when it is missing.
    Result<> append(const QString &id) const;
    // Rewrites the file from the listed IDs (those loadIds gave, as changed
    // since), leaving out every one equal to idToDrop. Lines there was no room
    // for are kept (minus idToDrop).
    Result<> rewriteWithout(const QStringList &listed, const QString &idToDrop) const;

    // Every line of the file, also those there is no room for.
    Result<> readLines(QStringList &lines) const;

    // Splits file content into lines: CR LF, a lone CR and a lone LF each end a
    // line; the last line may lack an end. Nothing is trimmed or skipped.
    static QStringList parse(const QByteArray &content);

private:
    Result<> replaceWith(const QByteArray &content) const;

    QString filePath;
};

}  // namespace wardix::catalogue
