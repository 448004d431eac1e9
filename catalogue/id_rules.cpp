/*
 * Decides whether a new server ID may be registered and when two IDs count as one. checkNewId
 * stops at the first test that fails, so the duplicate test sees only an ID that passed the
 * others. That last test goes through isRegistered to sameId, which compares encoded bytes, not
 * just QStrings.
 */
#include "catalogue/id_rules.h"

#include "catalogue/id_bytes.h"

#include <algorithm>

namespace wardix::catalogue {

namespace {

// Control characters (NUL, tab, CR, LF, DEL, C1) and the Unicode line and
// paragraph separators: none belongs in a one-line name.
bool breaksTheLine(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

}  // namespace

qsizetype idLength(const QString &id)
{
    qsizetype count = 0;
    // A surrogate pair moves i by two but count by one: "a" and one emoji are three UTF-16 units
    // and give 2. A lone surrogate counts as one.
    for (qsizetype i = 0; i < id.size(); ++i, ++count) {
        if (id[i].isHighSurrogate() && i + 1 < id.size() && id[i + 1].isLowSurrogate())
            ++i;
    }
    return count;
}

Result<> checkNewId(const QString &id, const QStringList &registered)
{
    if (id.isEmpty())
        return failureWith(QStringLiteral("Type an ID for the new server."));
    if (std::any_of(id.begin(), id.end(), breaksTheLine))
        return failureWith(QStringLiteral("An ID cannot hold a line break, a tab or another control character."));
    // all_of is true for an empty string too, so the isEmpty test must come first to give its own
    // message.
    if (std::all_of(id.begin(), id.end(), [](QChar c) { return c.isSpace(); }))
        return failureWith(QStringLiteral("An ID needs at least one character that is not a blank."));
    if (!idSurvivesFiles(id))
        return failureWith(QStringLiteral("The ID holds characters that IDVAL.DAT cannot keep as they are."));
    if (isRegistered(id, registered))
        return failureWith(QStringLiteral("A server with the ID \"%1\" is registered already. "
                                          "Choose another ID, or use Update to change that server.")
                               .arg(idForDisplay(id)));
    return {};
}

bool sameId(const QString &a, const QString &b, Qt::CaseSensitivity cs)
{
    // Ignoring case only adds matches: IDs with equal bytes are the same under either setting.
    return idToBytes(a) == idToBytes(b) || (cs == Qt::CaseInsensitive && a.compare(b, cs) == 0);
}

bool isRegistered(const QString &id, const QStringList &registered)
{
    return std::any_of(registered.begin(), registered.end(), [&id](const QString &other) { return sameId(id, other); });
}

}  // namespace wardix::catalogue
