#pragma once
// The one message a failed download shows, decided by what failed: the list
// download (cartesnet), the update run (tesparti) and a room's mirror all
// decide it here. The callers spell the texts, each as it has always read.

#include <exception>

namespace velorine {

// The two messages of a failed download.
enum class MessageEchec {
    Telechargement, // "Téléchargement impossible"
    Ecriture,       // "Ecriture sur disque impossible" (the list's step: "Ecriture sur dique impossible")
};

// The message for the failure e: the writing failure's for a write
// (EchecEcriture: a sink that could not take the bytes, a file that could
// not be put in place, made durable or written), the download's for
// anything else (the transfer, the server, a body past its sink's bound, a
// list or file that fails the proof of origin).
MessageEchec messageechec(const std::exception& e);

} // namespace velorine
