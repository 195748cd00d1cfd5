#pragma once
// The updater's own lines on standard error, "velorine-maj: TEXT", for the
// school's IT person: one writer, one way to make a text safe for a
// terminal. Every line of the updater that starts with "velorine-maj: "
// is written here.

#include <QString>
#include <cstdio>

namespace velorine {

// A text for a terminal or a log: a name read from a file or the network
// cannot forge lines or move the cursor, each control character shows as
// "?".
inline QString affichable(const QString& texte)
{
    QString t = texte;
    for (QChar& c : t)
        if (c.category() == QChar::Other_Control)
            c = u'?';
    return t;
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
