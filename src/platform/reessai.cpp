/*
 * Decides whether a fetch made again alone gets another try, and paces those tries. refaireseul
 * always runs refaire once, then before each later try checks the session propre now holds with
 * echouee and refus, and waits through patienter. While waiting, patienter keeps polling libcurl's
 * multi handle and serving Qt events.
 */
#include "platform/reessai.h"

#include "platform/sessioncurl.h"

#include <QCoreApplication>

namespace velorine {

bool echouee(Issue issue)
{
    switch (issue) {
    case Issue::AChanger:
    case Issue::TropLong:
    case Issue::PlageRefusee:
    case Issue::Inchangee:
    case Issue::Echouee:
        return true;
    default:
        return false;
    }
}

bool refus(const Session& s)
{
    long code = 0;
    curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &code);
    switch (s.resultat) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // A dropped or refused transport counts as a refusal only while corpsvu is unset.
        return !s.corpsvu;
    default:
        return code == 421 || code == 429 || code == 503;
    }
}

bool patienter(Session& s, std::chrono::milliseconds duree)
{
    const auto fin = horloge::now() + duree;
    while (horloge::now() < fin) {
        curl_multi_poll(s.multi, nullptr, 0, attentems, nullptr);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (s.annule())
            return false;
    }
    return true;
}

void refaireseul(const std::unique_ptr<Session>& propre, const std::function<void()>& refaire)
{
    for (int essai = 0; essai < essaisseul; ++essai) {
        if (essai > 0 && !(echouee(propre->issue()) && refus(*propre)))
            break;
        // With pauseessai at 150 ms, the second try waits 150 ms and the third 300 ms; a
        // cancellation during the wait ends the loop with no further try.
        if (essai > 0 && !patienter(*propre, pauseessai * essai))
            break;
        refaire();
    }
}

} // namespace velorine
