#pragma once
// The session of one fetch of the transfer engine (TransfertCurl): its
// libcurl handle and callbacks, which only record what happened, the states
// and bytes delivered from it on the calling thread, its reading of the
// server's answer, and how the fetch ended (Session::issue). The engine's
// fetch (transfertcurl.cpp), its fetches ahead (anticipes.h) and its retry
// (reessai.h) all work on it.

#include "platform/entetes.h"
#include "platform/optionscurl.h"
#include "platform/transfert.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace velorine {

using horloge = std::chrono::steady_clock;

// How long one turn waits for network activity before the pending events
// are handled: the longest a click waits during a transfer.
inline constexpr int attentems = 10;
// Progress is delivered at most this often (and once at the end).
inline constexpr auto intervalleprogression = std::chrono::milliseconds(100);

struct LibererEasy {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct LibererMulti {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// Why a transfer was stopped before libcurl ended it on its own, from the
// strongest reason to the weakest (see Session::arreter).
enum class Arret {
    Aucun,
    Annule,        // annuler()
    Signal,        // a stop signal came
    Puits,         // the sink threw
    Delai,         // no progress for the time-out
    TropLong,      // more bytes than announced
    Statut,        // an HTTP status whose body is not the file
    PlageRefusee,  // a partial answer that is not the part asked for
    RefaireEntier, // not the file whose start the sink holds
    Inchange,      // FTP: the file is the one the sink named; no body wanted
};

// How a fetch ended, read from its session in one place (Session::issue).
enum class Issue {
    EnCours,   // a fetch ahead still running
    Complete,  // the file, its rest, or (HTTP 304) no body: unchanged
    Inchangee, // FTP: stopped at its first byte, the file unchanged
    Annulee,
    Arretee, // by a stop signal
    Delai,
    Puits,    // the sink failed
    AChanger, // no longer the file whose start the sink holds: fetched whole
    TropLong,
    PlageRefusee,
    Echouee, // libcurl failed, or the status is not the file's
};

// The handles of the engine's session: one easy handle, reused fetch after
// fetch (it keeps the authentication scheme a proxy asked for), in one multi
// handle that keeps the connections, TLS sessions, certificate store and DNS
// answers.
struct Poignees {
    std::unique_ptr<CURLM, LibererMulti> multi{curl_multi_init()};
    // Easy handles between two fetches. Declared last: cleaned first.
    std::vector<std::unique_ptr<CURL, LibererEasy>> libres;

    std::unique_ptr<CURL, LibererEasy> prendre()
    {
        if (libres.empty())
            return std::unique_ptr<CURL, LibererEasy>(curl_easy_init());
        auto e = std::move(libres.back());
        libres.pop_back();
        return e;
    }
};

// One fetch. The libcurl callbacks only record what happened here; the
// fetch loop delivers it.
struct Session {
    // The connection states, by their names.
    using enum EtatTransfert;

    Session(Puits& p, SuiviTransfert* t, Poignees& h) : puits(p), suivi(t), poignees(h) {}
    ~Session();

    Puits& puits;
    // Who is told of the states and bytes: nobody while the fetch runs
    // ahead of its turn (they wait here).
    SuiviTransfert* suivi;
    Poignees& poignees;
    QString adresse;
    Provenance provenance = Provenance::Liste;
    QByteArray serveur; // scheme, host and port
    std::unique_ptr<CURL, LibererEasy> poignee;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    bool ajoute = false;
    char erreurcurl[CURL_ERROR_SIZE] = {};
    int fdlocal = -1; // the local file of a file: address

    // The states.
    std::vector<EtatTransfert> etatsenattente;
    EtatTransfert plushaut = Aucun;    // highest state recorded
    EtatTransfert dernieretat = Aucun; // highest state delivered
    bool prealablevu = false;
    bool entetevue = false;
    bool corpsvu = false;

    // The progress.
    long long recus = 0;
    long long total = -1;
    long long recuslivres = -1;
    long long totallivre = -2;
    horloge::time_point derniereprogression{};
    horloge::time_point dernieractivite = horloge::now();

    // What the sink asked, and what was asked of the server for it.
    DemandeFaite demande;
    ListeEntetes entetes; // the request's own headers
    // The response is read (lirereponse): the validators were told, and the
    // sink keeps decalage bytes it already held (the part asked for was
    // sent).
    bool decide = false;
    EntetesReponse reponse;
    long long decalage = 0;
    long long ecrits = 0; // bytes handed to the sink

    // How it stops: the facts the outcome is read from.
    Arret arret = Arret::Aucun;
    std::string raisonpuits;
    long statutrefuse = 0; // an HTTP status whose body is not the file
    bool fini = false;     // libcurl ended the transfer, with resultat
    CURLcode resultat = CURLE_OK;

    // A cancel overrides any other reason, a stop signal any but a cancel,
    // a failing sink the transfer's own; otherwise the first reason holds.
    void arreter(Arret a)
    {
        if (arret == Arret::Aucun || (a <= Arret::Puits && a < arret))
            arret = a;
    }
    bool annule() const { return arret == Arret::Annule; }

    Issue issue() const;

    // Calls into the sink: what it throws is kept as the fetch's failure,
    // never let through a libcurl callback or out of the fetch. False when
    // the sink failed.
    template <class Appel>
    bool appelerpuits(Appel&& appel) noexcept
    {
        try {
            appel();
            return true;
        } catch (const std::exception& e) {
            raisonpuits = e.what();
        } catch (...) {
            raisonpuits = "échec du puits";
        }
        arreter(Arret::Puits);
        return false;
    }

    // The headers of the current response, as libcurl read them.
    EntetesReponse entetesrecus() const
    {
        EntetesReponse e;
        curl_header* h = nullptr;
        while ((h = curl_easy_nextheader(easy, CURLH_HEADER, -1, h)) != nullptr)
            lireentete(QByteArray(h->name), QByteArray(h->value), e);
        return e;
    }

    // Reads the answer, before its first byte goes to the sink (or at its
    // end, for an empty body): tells the sink the server's validators, and
    // whether the part asked for comes or the whole file. False when the
    // transfer must stop here.
    bool lirereponse();

    // Ends the fetch in the session. The connection of a fetch that did not
    // complete is closed, never handed to a later fetch; no callback is left
    // pointing at this fetch.
    void retirer(bool garder)
    {
        if (!ajoute)
            return;
        ajoute = false;
        if (!garder)
            curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        curl_multi_remove_handle(multi, easy);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 0L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, nullptr);
        for (const CURLoption donnees :
             {CURLOPT_RESOLVER_START_DATA, CURLOPT_OPENSOCKETDATA, CURLOPT_SOCKOPTDATA, CURLOPT_PREREQDATA,
              CURLOPT_HEADERDATA, CURLOPT_WRITEDATA, CURLOPT_XFERINFODATA})
            curl_easy_setopt(easy, donnees, nullptr);
        curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, nullptr);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, nullptr);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, nullptr);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, nullptr);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, nullptr);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, nullptr);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, nullptr);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    }

    // A host whose address the session knows, or a connection of the
    // session reused: the status line still passes through the states that
    // lead to etat.
    void combler(EtatTransfert etat)
    {
        for (int avant = static_cast<int>(Recherche); avant < static_cast<int>(etat); ++avant)
            if (plushaut < static_cast<EtatTransfert>(avant))
                signaler(static_cast<EtatTransfert>(avant));
    }

    void signaler(EtatTransfert etat)
    {
        etatsenattente.push_back(etat);
        if (etat > plushaut)
            plushaut = etat;
        dernieractivite = horloge::now();
    }

    // Delivers the states reached and the progress, in order, on this
    // thread. Only states beyond the last one delivered are shown: the data
    // connection of ftp and the hops of a redirect look the host up again.
    void livrer(bool final)
    {
        if (!suivi)
            return;
        for (const EtatTransfert etat : etatsenattente) {
            if (annule())
                break;
            if (etat <= dernieretat)
                continue;
            dernieretat = etat;
            suivi->etatchange(etat);
        }
        etatsenattente.clear();

        // A part counts from the bytes the sink already held: the progress
        // is the whole file's.
        curl_off_t annonce = -1;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &annonce) == CURLE_OK)
            total = annonce >= 0 ? decalage + annonce : -1;
        const long long vus = decalage + recus;
        const auto maintenant = horloge::now();
        if (!annule() && corpsvu && (vus != recuslivres || total != totallivre)
            && (final || maintenant - derniereprogression >= intervalleprogression)) {
            recuslivres = vus;
            totallivre = total;
            derniereprogression = maintenant;
            suivi->progression(vus, total);
        }
    }

    // libcurl callbacks: they never throw and never run code of the caller,
    // apart from the sink.
    static int debutrecherche(void*, void*, void* s)
    {
        static_cast<Session*>(s)->signaler(Recherche);
        return 0;
    }
    static curl_socket_t ouvrirsocket(void* s, curlsocktype, curl_sockaddr* adresse)
    {
        static_cast<Session*>(s)->combler(HoteTrouve);
        static_cast<Session*>(s)->signaler(HoteTrouve);
        return ::socket(adresse->family, adresse->socktype | SOCK_CLOEXEC, adresse->protocol);
    }
    static int optionssocket(void* s, curl_socket_t, curlsocktype)
    {
        static_cast<Session*>(s)->combler(Connexion);
        static_cast<Session*>(s)->signaler(Connexion);
        return CURL_SOCKOPT_OK;
    }
    static int prealable(void* s, char*, char*, int, int)
    {
        auto* session = static_cast<Session*>(s);
        session->combler(Connecte);
        session->prealablevu = true;
        session->signaler(Connecte);
        session->signaler(Demande);
        return CURL_PREREQFUNC_OK;
    }
    static size_t entete(char*, size_t taille, size_t nombre, void* s)
    {
        auto* session = static_cast<Session*>(s);
        session->dernieractivite = horloge::now();
        // Before the connection is ready, ftp's greeting and login replies
        // come here too: they are not the response yet.
        if (session->prealablevu && !session->entetevue) {
            session->entetevue = true;
            session->signaler(DemandeEnvoyee);
            session->signaler(Reponse);
        }
        return taille * nombre;
    }
    static size_t ecrire(char* octets, size_t taille, size_t nombre, void* s)
    {
        auto* session = static_cast<Session*>(s);
        const size_t n = taille * nombre;
        if (session->annule() || session->arret == Arret::Delai)
            return CURL_WRITEFUNC_ERROR;
        if (!session->corpsvu) {
            session->corpsvu = true;
            session->signaler(Reception);
        }
        // Only the body of a 2xx answer is the file: a redirect without a
        // destination brings an HTML page of its own.
        long code = 0;
        const char* protocole = nullptr;
        if (curl_easy_getinfo(session->easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK
            && curl_easy_getinfo(session->easy, CURLINFO_SCHEME, &protocole) == CURLE_OK && protocole
            && (protocole[0] == 'h' || protocole[0] == 'H') && (code < 200 || code > 299)) {
            session->statutrefuse = code;
            session->arreter(Arret::Statut);
            return CURL_WRITEFUNC_ERROR;
        }
        if (!session->decide && !session->lirereponse())
            return CURL_WRITEFUNC_ERROR;
        // A body longer than its announced length is not the file. (Over
        // HTTP libcurl itself stops reading at the announced length; a
        // decoded body is longer than the encoded one announced.)
        curl_off_t annonce = -1;
        session->ecrits += static_cast<long long>(n);
        if (!session->reponse.encode
            && curl_easy_getinfo(session->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &annonce) == CURLE_OK
            && annonce >= 0 && session->ecrits > annonce) {
            session->arreter(Arret::TropLong);
            return CURL_WRITEFUNC_ERROR;
        }
        return session->appelerpuits([&] { session->puits.ecrire(octets, n); }) ? n : CURL_WRITEFUNC_ERROR;
    }
    static int progres(void* s, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t)
    {
        auto* session = static_cast<Session*>(s);
        if (dlnow != session->recus) {
            session->recus = dlnow;
            session->dernieractivite = horloge::now();
        }
        return session->annule() || session->arret == Arret::Delai ? 1 : 0;
    }
};

} // namespace velorine
