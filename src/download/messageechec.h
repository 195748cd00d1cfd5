#pragma once
// The one message a failed download shows, decided by what failed: the list
// download (cartesnet), the update run (tesparti) and a room's mirror all
// show it the same way.

#include <QString>
#include <exception>

namespace velorine {

inline const QString telechargementimpossible = QStringLiteral("Téléchargement impossible");
inline const QString ecritureimpossible = QStringLiteral("Ecriture sur disque impossible");

// The text of the message for the failure e: the writing failure's text
// (ecriture) for a write (EchecEcriture: a sink that could not take the
// bytes, a file that could not be put in place, made durable or written),
// "Téléchargement impossible" for anything else (the transfer, the server,
// a body past its sink's bound, a list or file that fails the proof of
// origin, a cancel). The list's step has always said "Ecriture sur dique
// impossible": it gives that text as ecriture.
QString messageechec(const std::exception& e, const QString& ecriture = ecritureimpossible);

} // namespace velorine
