/*
 * Turns a server's ID into a file name stem that differs for each ID, by keeping harmless
 * characters and escaping the rest. Since '%' is itself escaped, an escape cannot be mistaken for
 * part of an ID.
 */
#include "supervision/server_file_names.h"

#include <QStringList>

namespace wardix::supervision {

namespace {

// Four padded hex digits give each escape the same length: '/' becomes "%002f".
QString escaped(QChar c)
{
    return QStringLiteral("%%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
}

bool keptAsIs(const QString &id, qsizetype i)
{
    const QChar c = id[i];
    if (c == u'.')
        return i > 0 && i < id.size() - 1;  // no hidden file, no trailing dot (dropped on Windows)
    if (c.isSurrogate())
        return false;
    return c.isLetterOrNumber() || c == u'-' || c == u'_';
}

#ifdef Q_OS_WIN
// Windows' file names ignore case and reserve a few device names.
QString windowsSafe(const QString &name, const QString &id)
{
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // "Ab" becomes "^ab", so it stays apart from "ab" where case is ignored; a '^' in the ID
        // was already escaped.
        out += c != c.toLower() ? QStringLiteral("^") + c.toLower() : QString(c);
    }
    static const QStringList reserved{QStringLiteral("con"), QStringLiteral("prn"), QStringLiteral("aux"), QStringLiteral("nul")};
    const QString stem = out.section(u'.', 0, 0);
    // The part before the first dot decides, so "con.old" is caught too and becomes "%0063on.old".
    const bool device = reserved.contains(stem) ||
                        (stem.size() == 4 && (stem.startsWith(QLatin1String("com")) || stem.startsWith(QLatin1String("lpt"))) && stem[3].isDigit());
    return device ? escaped(id[0]) + out.mid(1) : out;
}
#endif

}  // namespace

QString serverFileStem(const QString &id)
{
    if (id.isEmpty())
        return QStringLiteral("%");  // no other ID yields a lone '%'
    QString name;
    for (qsizetype i = 0; i < id.size(); ++i)
        name += keptAsIs(id, i) ? QString(id[i]) : escaped(id[i]);
#ifdef Q_OS_WIN
    name = windowsSafe(name, id);
#endif
    return name;
}

}  // namespace wardix::supervision
