#pragma once
// The updater's own lines on standard error, "velorine-maj: TEXT", for the
// school's IT person: one writer, and one test of what a terminal must
// never receive raw. Every line of the updater that starts with
// "velorine-maj: " is written here.

#include <QString>
#include <cstdio>

namespace velorine {

// A control character: C0, DEL or C1. A name read from a file or the
// network that reaches a terminal with one could forge lines, ring the bell
// or move the cursor.
inline bool estcontrole(QChar c)
{
    return c.category() == QChar::Other_Control;
}

// A text for a terminal or a log, each control character shown as "?".
inline QString affichable(const QString& texte)
{
    QString t = texte;
    for (QChar& c : t)
        if (estcontrole(c))
            c = u'?';
    return t;
}

// The same text with each control character written as \xHH instead, for
// the lines of an unattended run's message boxes, where the IT person may
// want to know which character it was.
inline QString echappercontroles(const QString& texte)
{
    QString sortie;
    sortie.reserve(texte.size());
    for (const QChar c : texte) {
        if (estcontrole(c))
            sortie += QStringLiteral("\\x%1").arg(static_cast<int>(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            sortie += c;
    }
    return sortie;
}

// Writes "velorine-maj: TEXT" and a line end on standard error at once,
// whatever --verbose says: for what the administrator must know (a product
// not restarted, a right not repaired, a run put off).
inline void ecrireligne(const QString& texte)
{
    std::fprintf(stderr, "velorine-maj: %s\n", affichable(texte).toUtf8().constData());
    std::fflush(stderr);
}

// With --verbose (bavard) only, the same line: why a step failed, the file
// it could not write and the system's reason, what a fetch measured.
inline void raconterbavard(bool bavard, const QString& texte)
{
    if (bavard)
        ecrireligne(texte);
}

} // namespace velorine
