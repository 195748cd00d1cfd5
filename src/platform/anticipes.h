#pragma once
// The fetches ahead of the transfer engine: fetches started before their
// turn (Transfert::anticiper), which run on parallel connections, or
// multiplexed over HTTP/2, while the engine pumps an earlier fetch, and are
// taken over by their sink's fetch at its turn. A server that refused a
// fetch while fetches ahead ran on it (a server that limits each client's
// connections) is fetched one at a time from then on.

#include "platform/transfert.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <set>
#include <vector>

namespace velorine {

struct Session;

// A fetch ahead taken over at its turn.
struct Prise {
    // Its session, still running or complete; none when the fetch starts
    // at its turn.
    std::unique_ptr<Session> session;
    // The file is no longer the one whose start the sink holds: fetched
    // whole.
    bool entier = false;
};

class Anticipes {
public:
    Anticipes();
    ~Anticipes();
    Anticipes(const Anticipes&) = delete;
    Anticipes& operator=(const Anticipes&) = delete;

    // Keeps s running ahead, unless its server is fetched one at a time.
    void ajouter(std::unique_ptr<Session> s);

    // The fetch ahead into puits, taken over by the fetch of adresse at its
    // turn. One ahead into puits for another address is dropped, puits
    // emptied. One that failed ahead (an FTP file found unchanged ahead
    // counts as failed too) is dropped, puits emptied, and its server gets
    // no more fetches ahead: fetched again at its turn, as a one-at-a-time
    // run would fetch it.
    Prise prendre(const QString& adresse, Provenance provenance, Puits& puits);

    // Stops the fetches ahead from serveur, their sinks emptied (they are
    // fetched at their turn), and fetches no more ahead from it. Tells
    // whether there were any.
    bool arreter(const QByteArray& serveur);

    // Every fetch ahead cancelled; they stop at their next turn.
    void annuler();
    // Every fetch ahead stopped and forgotten.
    void vider();

private:
    // In the order they were started.
    std::vector<std::unique_ptr<Session>> sessions_;
    // Servers whose fetch ahead failed: fetched one at a time from then on.
    std::set<QByteArray> unaparun_;
};

} // namespace velorine
