#pragma once
// When and how the transfer engine makes a refused fetch again. A fetch
// refused while fetches ahead ran on the same server (a server that limits
// each client's connections) is made again alone, as a one-at-a-time run
// makes it, once those fetches ahead are stopped. The server may not have
// seen their connections closed yet: a refusal again is given a moment
// (150 ms, then 300 ms), three tries in all.

#include <chrono>
#include <functional>
#include <memory>

namespace velorine {

struct Session;
enum class Issue;

// Tries of a fetch made again alone, the first included.
inline constexpr int essaisseul = 3;
// The pause before try n (from 1) is n times this.
inline constexpr auto pauseessai = std::chrono::milliseconds(150);

// A fetch that ended so failed, and may have failed for the fetches ahead
// beside it. (An FTP file found unchanged counts as failed here too.)
bool echouee(Issue issue);

// A server refusing a connection: FTP's 421 (which libcurl reports as a
// time-out), a connection refused, reset or closed before any reply, HTTP's
// 429 and 503.
bool refus(const Session& s);

// Waits, the events served, unless the fetch is cancelled meanwhile. False
// when it was.
bool patienter(Session& s, std::chrono::milliseconds duree);

// Makes the fetch of propre again alone: refaire makes it again from its
// start, in a new session that propre then holds. Tried again while it is
// refused, after a pause, up to essaisseul tries in all.
void refaireseul(const std::unique_ptr<Session>& propre, const std::function<void()>& refaire);

} // namespace velorine
