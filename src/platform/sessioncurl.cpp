/*
 * Carries one fetch's session from its answer to its release. lirereponse gathers what libcurl
 * measured into a ReponseLue and lets decider judge it; it then either stops the transfer or gives
 * the sink its validators. issue turns the stop reason and libcurl's result into an Issue, and the
 * destructor returns the handle to the free handles for the next fetch.
 */
#include "platform/sessioncurl.h"

#include <unistd.h>

namespace velorine {

bool Session::lirereponse()
{
    decide = true;
    const char* protocole = nullptr;
    curl_off_t annonce = -1;
    curl_off_t date = -1;
    ReponseLue r;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.code);
    curl_easy_getinfo(easy, CURLINFO_SCHEME, &protocole);
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &annonce);
    curl_easy_getinfo(easy, CURLINFO_FILETIME_T, &date);
    const QByteArray schema = QByteArray(protocole ? protocole : "").toLower();
    r.protocole = schema.startsWith("http") ? ReponseLue::Protocole::Http
                  : schema == "ftp"         ? ReponseLue::Protocole::Ftp
                                            : ReponseLue::Protocole::Autre;
    r.annonce = annonce;
    r.date = date;
    // Only HTTP answers have their headers read; for FTP and other schemes decider works from the
    // date and the announced length.
    if (r.protocole == ReponseLue::Protocole::Http)
        r.entetes = entetesrecus();
    reponse = r.entetes;

    const Decision d = decider(demande, r);
    if (d.verdict == Verdict::PlageRefusee || d.verdict == Verdict::RefaireEntier) {
        arreter(d.verdict == Verdict::PlageRefusee ? Arret::PlageRefusee : Arret::RefaireEntier);
        return false;
    }
    decalage = d.decalage;
    const bool inchange = d.verdict == Verdict::Inchange;
    if (!appelerpuits([&] {
            // The whole file comes instead of the rest: the sink starts over.
            if (demande.requete.debut > 0 && decalage == 0 && !inchange)
                puits.recommencer();
            puits.validateurs(d.validateurs);
        }))
        return false;
    // An unchanged FTP file stops before its first body byte; false tells the caller no body
    // follows.
    if (inchange)
        arreter(Arret::Inchange);
    return !inchange;
}

Issue Session::issue() const
{
    switch (arret) {
    case Arret::Annule:
        return Issue::Annulee;
    case Arret::Signal:
        return Issue::Arretee;
    case Arret::Delai:
        return Issue::Delai;
    case Arret::Puits:
        return Issue::Puits;
    default:
        break;
    }
    if (!fini)
        return Issue::EnCours;
    // A refused FTP restart is handled like a changed file: it is fetched whole.
    if (arret == Arret::RefaireEntier || (demande.repriseftp && resultat == CURLE_BAD_DOWNLOAD_RESUME))
        return Issue::AChanger;
    if (arret == Arret::TropLong)
        return Issue::TropLong;
    if (arret == Arret::PlageRefusee)
        return Issue::PlageRefusee;
    if (arret == Arret::Inchange)
        return Issue::Inchangee;
    return resultat == CURLE_OK ? Issue::Complete : Issue::Echouee;
}

Session::~Session()
{
    retirer(false);
    // The handle outlives this fetch's headers.
    if (easy)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    if (fdlocal >= 0)
        ::close(fdlocal);
    if (poignee)
        poignees.libres.push_back(std::move(poignee));
}

} // namespace velorine
