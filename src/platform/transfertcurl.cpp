#include "platform/transfertcurl.h"

#include "base/bavard.h"
#include "platform/entetes.h"
#include "platform/interruption.h"
#include "platform/lignetransfert.h"
#include "platform/optionscurl.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace velorine {
namespace {

using horloge = std::chrono::steady_clock;

// How long one turn waits for network activity before the pending events
// are handled: the longest a click waits during a transfer.
constexpr int attentems = 10;
// Progress is delivered at most this often (and once at the end).
constexpr auto intervalleprogression = std::chrono::milliseconds(100);

// The connection states, by their names.
using enum EtatTransfert;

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

} // namespace

// One fetch. The libcurl callbacks only record what happened here; the
// fetch loop delivers it.
struct TransfertCurl::Session {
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

// The handles of the session: one easy handle, reused fetch after fetch (it
// keeps the authentication scheme a proxy asked for), in one multi handle
// that keeps the connections, TLS sessions, certificate store and DNS
// answers.
struct TransfertCurl::Poignees {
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

bool TransfertCurl::Session::lirereponse()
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
    if (inchange)
        arreter(Arret::Inchange);
    return !inchange;
}

Issue TransfertCurl::Session::issue() const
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

TransfertCurl::Session::~Session()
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

TransfertCurl::TransfertCurl(int delai) : delai_(delai)
{
    initialisercurl();
}

TransfertCurl::~TransfertCurl()
{
    anticipes_.clear();
}

void TransfertCurl::definirparallele(int n)
{
    parallele_ = n > 1 ? n : 1;
}

void TransfertCurl::anticiper(const QString& adresse, Provenance provenance, Puits& puits)
{
    if (parallele_ <= 1 || encours_)
        return;
    try {
        auto s = std::make_unique<Session>(puits, nullptr, poignees());
        configurer(*s, adresse, provenance);
        if (unaparun_.contains(s->serveur))
            return;
        anticipes_.push_back(std::move(s));
    } catch (...) {
        // Fetched at its turn instead.
    }
}

void TransfertCurl::oublier()
{
    anticipes_.clear();
}

TransfertCurl::Poignees& TransfertCurl::poignees()
{
    if (!poignees_)
        poignees_ = std::make_unique<Poignees>();
    if (!poignees_->multi) {
        poignees_.reset();
        throw Echec("libcurl indisponible");
    }
    return *poignees_;
}

void TransfertCurl::definirdelai(int secondes)
{
    delai_ = secondes > 0 ? secondes : 1;
}

void TransfertCurl::annuler()
{
    if (encours_)
        encours_->arreter(Arret::Annule);
    for (const auto& s : anticipes_)
        s->arreter(Arret::Annule);
}

void TransfertCurl::ouvrirurl(const QString& adresse, Provenance provenance, Puits& puits, SuiviTransfert& suivi)
{
    if (encours_)
        throw Echec("un transfert est déjà en cours");
    if (arretdemande() != 0)
        throw Echec("arrêté par le signal " + std::to_string(arretdemande()));

    // The fetch ahead into this sink, taken over; one that failed is
    // started again, as a one-at-a-time run would fetch it, and its server
    // gets no more fetches ahead.
    std::unique_ptr<Session> propre;
    for (auto it = anticipes_.begin(); it != anticipes_.end(); ++it) {
        if (&(*it)->puits != &puits)
            continue;
        const bool meme = (*it)->adresse == adresse && (*it)->provenance == provenance;
        if (meme)
            propre = std::move(*it);
        anticipes_.erase(it);
        if (!meme)
            puits.recommencer();
        break;
    }
    // A file that is no longer the one whose start the sink holds (FTP: its
    // date; a part of another length) is fetched whole.
    bool entier = false;
    if (propre) {
        switch (propre->issue()) {
        case Issue::EnCours:
        case Issue::Complete:
            break;
        case Issue::AChanger:
            propre.reset();
            puits.recommencer();
            entier = true;
            break;
        default:
            // Stopped at its first byte, an FTP file found unchanged ahead
            // counts as failed too: fetched again at its turn.
            unaparun_.insert(propre->serveur);
            propre.reset();
            puits.recommencer();
            break;
        }
    }
    if (!propre)
        propre = std::make_unique<Session>(puits, nullptr, poignees());
    propre->suivi = &suivi;
    // The no-progress time-out counts from the fetch's turn.
    propre->dernieractivite = horloge::now();
    encours_ = propre.get();
    struct Fin {
        Session*& encours;
        ~Fin() { encours = nullptr; }
    } fin{encours_};

    // The fetch made again from its start, in a new session: its states go
    // on from those already told.
    const auto refaire = [&](bool entiere) {
        auto nouvelle = std::make_unique<Session>(puits, &suivi, poignees());
        nouvelle->dernieretat = propre->dernieretat;
        propre = std::move(nouvelle);
        encours_ = propre.get();
        puits.recommencer();
        configurer(*propre, adresse, provenance, entiere);
        pomper(*propre);
    };
    try {
        if (!propre->ajoute)
            configurer(*propre, adresse, provenance, entier);
        pomper(*propre);
        if (propre->issue() == Issue::AChanger)
            refaire(true);
        // Refused while fetches ahead ran on the same server (a server that
        // limits each client's connections): that server's fetches ahead
        // stop, and this fetch is made again alone, as a one-at-a-time run
        // makes it. The server may not have seen those connections closed
        // yet: a refusal again is given a moment, twice at most. (An FTP
        // file found unchanged counts as failed here too.)
        const auto echoue = [&] {
            switch (propre->issue()) {
            case Issue::AChanger:
            case Issue::TropLong:
            case Issue::PlageRefusee:
            case Issue::Inchangee:
            case Issue::Echouee:
                return true;
            default:
                return false;
            }
        };
        if (echoue() && arreteranticipes(propre->serveur)) {
            for (int essai = 0; essai < 3; ++essai) {
                if (essai > 0 && !(echoue() && refus(*propre)))
                    break;
                if (essai > 0 && !patienter(*propre, std::chrono::milliseconds(150 * essai)))
                    break;
                refaire(false);
            }
        }
        terminer(*propre);
    } catch (const Echec& e) {
        // Cancelled: the fetches ahead stop too.
        if (propre->annule())
            anticipes_.clear();
        if (bavard_)
            raconterbavard(true, lignetransfert(propre->easy, adresse, e.what()));
        throw;
    }
    if (bavard_)
        raconterbavard(true, lignetransfert(propre->easy, adresse, nullptr));
}

// A server refusing a connection: FTP's 421 (which libcurl reports as a
// time-out), a connection refused, reset or closed before any reply.
bool TransfertCurl::refus(const Session& s)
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
        return !s.corpsvu;
    default:
        return code == 421 || code == 429 || code == 503;
    }
}

// Waits, the events served, unless the fetch is cancelled meanwhile.
bool TransfertCurl::patienter(Session& s, std::chrono::milliseconds duree) const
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

// Stops the fetches ahead from serveur, their sinks emptied (they are
// fetched at their turn), and fetches no more ahead from it. Tells whether
// there were any.
bool TransfertCurl::arreteranticipes(const QByteArray& serveur)
{
    bool arretes = false;
    for (auto it = anticipes_.begin(); it != anticipes_.end();) {
        if ((*it)->serveur != serveur) {
            ++it;
            continue;
        }
        Puits& puits = (*it)->puits;
        it = anticipes_.erase(it);
        puits.recommencer();
        arretes = true;
    }
    if (arretes)
        unaparun_.insert(serveur);
    return arretes;
}

// The session's easy handle, given the fetch's options and callbacks, in
// the session's multi handle.
void TransfertCurl::configurer(Session& s, const QString& adresse, Provenance provenance, bool entier)
{
    s.poignee = s.poignees.prendre();
    if (!s.poignee)
        throw Echec("libcurl indisponible");
    s.easy = s.poignee.get();
    s.multi = s.poignees.multi.get();
    s.adresse = adresse;
    s.provenance = provenance;

    QByteArray url = adressecurl(adresse);
    const Adresse lue = analyseradresse(url);
    // A local file is read through the descriptor opened here, so that
    // libcurl reads the very file that was checked.
    const bool fichierslocaux = provenance == Provenance::Reglages;
    if (fichierslocaux && lue.schema == "file") {
        try {
            s.fdlocal = ouvrirlocal(lue.chemin);
        } catch (const Echec&) {
            if (s.suivi)
                s.suivi->etatchange(EtatTransfert::Erreur);
            throw;
        }
        url = "file:///proc/self/fd/" + QByteArray::number(s.fdlocal);
    }
    CURL* e = s.easy;
    s.serveur = serveurde(url);
    reglerfetch(e, url, lue.schema, fichierslocaux, static_cast<long>(delai_) * 1000L, s.erreurcurl);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &s);
    // What the sink asks, asked again on each fetch: the handle serves the
    // next one.
    s.demande = demander(e, lue.schema, entier ? Requete{} : s.puits.requete(), s.entetes);

    curl_easy_setopt(e, CURLOPT_RESOLVER_START_FUNCTION, &Session::debutrecherche);
    curl_easy_setopt(e, CURLOPT_RESOLVER_START_DATA, &s);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Session::ouvrirsocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &s);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Session::optionssocket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &s);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Session::prealable);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &s);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Session::entete);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Session::ecrire);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Session::progres);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &s);

    if (curl_multi_add_handle(s.multi, e) != CURLM_OK)
        throw Echec("libcurl indisponible");
    s.ajoute = true;
}

// Turns the transfer until it ends, is cancelled or goes too long without
// progress, handling the pending events between two turns.
void TransfertCurl::pomper(Session& s) const
{
    CURL* e = s.easy;
    const auto delai = std::chrono::seconds(delai_);
    while (!s.fini) {
        int actifs = 0;
        if (curl_multi_perform(s.multi, &actifs) != CURLM_OK)
            throw Echec("libcurl: échec du transfert");

        // The request is on its way once libcurl has timed the start of the
        // transfer.
        curl_off_t pretransfert = 0;
        if (s.plushaut >= Connecte && s.plushaut < DemandeEnvoyee
            && curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &pretransfert) == CURLE_OK && pretransfert > 0)
            s.signaler(DemandeEnvoyee);

        int restants = 0;
        while (CURLMsg* message = curl_multi_info_read(s.multi, &restants)) {
            // This fetch's end, or a fetch ahead's.
            Session* fin = nullptr;
            if (message->msg == CURLMSG_DONE
                && curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &fin) == CURLE_OK && fin) {
                fin->resultat = message->data.result;
                fin->fini = true;
            }
        }
        if (s.fini)
            break;

        s.livrer(false);
        if (s.annule())
            break;
        if (arretdemande() != 0) {
            s.arreter(Arret::Signal);
            break;
        }
        if (horloge::now() - s.dernieractivite >= delai) {
            s.arreter(Arret::Delai);
            break;
        }

        if (curl_multi_poll(s.multi, nullptr, 0, attentems, nullptr) != CURLM_OK)
            throw Echec("libcurl: échec de l'attente");
        // The user's clicks, repaints and close requests; annuler() may run
        // here.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (s.annule())
            break;
    }
}

// A transfer libcurl completed, read to its end: only a 2xx status brings
// the file (a redirect without a destination, an unasked 304 or an error
// page is not it); an empty body's validators are told now; a file found
// unchanged (HTTP 304, or FTP stopped at its first byte) is told so, with
// what a 304 does not repeat still holding.
void TransfertCurl::conclure(Session& s)
{
    long code = 0;
    const char* protocole = nullptr;
    curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_getinfo(s.easy, CURLINFO_SCHEME, &protocole);
    const bool http = protocole && QByteArray(protocole).toLower().startsWith("http");
    const bool nonmodifie = http && code == 304 && s.demande.requete.sichange;
    const bool inchange = s.arret == Arret::Inchange;
    if (http && !nonmodifie && (code < 200 || code > 299)) {
        s.resultat = CURLE_HTTP_RETURNED_ERROR;
        std::snprintf(s.erreurcurl, sizeof s.erreurcurl, "statut HTTP %ld", code);
        return;
    }
    if (!nonmodifie && !inchange && !s.decide && !s.lirereponse())
        return;
    s.appelerpuits([&] {
        if (nonmodifie) {
            Validateurs v = s.demande.requete.si;
            const EntetesReponse e = s.entetesrecus();
            curl_off_t date = -1;
            curl_easy_getinfo(s.easy, CURLINFO_FILETIME_T, &date);
            if (!e.etag.isEmpty())
                v.etag = e.etag;
            if (date >= 0)
                v.datemodif = date;
            if (e.plages)
                v.plages = true;
            s.puits.validateurs(v);
        }
        if (nonmodifie || inchange)
            s.puits.inchange();
    });
}

// The outcome: the closing states of a complete fetch, or the error state
// and the reason of a failed one.
void TransfertCurl::terminer(Session& s) const
{
    if (s.issue() == Issue::Complete || s.issue() == Issue::Inchangee)
        conclure(s);
    const Issue issue = s.issue();
    switch (issue) {
    case Issue::Annulee:
        throw Echec("annulé");
    case Issue::Arretee:
        throw Echec("arrêté par le signal " + std::to_string(arretdemande()));
    case Issue::Complete:
    case Issue::Inchangee:
        s.livrer(true);
        s.signaler(Deconnexion);
        s.livrer(true);
        s.retirer(issue == Issue::Complete); // the connection stays for the next fetch
        s.signaler(Deconnecte);
        s.signaler(Termine);
        s.livrer(true);
        return;
    case Issue::Puits:
        // The sink failed, not the transfer: the status line keeps the last
        // state the transfer really reached. The connection is closed
        // first.
        s.retirer(false);
        s.livrer(true);
        throw EchecPuits(s.raisonpuits);
    default:
        break;
    }

    // A failure: the connection is closed before the error is told.
    s.retirer(false);
    s.etatsenattente.clear();
    s.signaler(Erreur);
    s.livrer(true);
    switch (issue) {
    case Issue::Delai:
        throw Echec("aucun progrès depuis " + std::to_string(delai_) + " s");
    case Issue::TropLong:
        throw EchecMensonge("corps plus long qu'annoncé");
    case Issue::PlageRefusee:
        throw EchecMensonge("réponse partielle autre que la suite demandée");
    case Issue::AChanger:
        if (s.arret == Arret::RefaireEntier)
            throw Echec("le fichier a changé sur le serveur");
        break;
    default:
        break;
    }
    echouer(s);
}

// Throws the reason of a fetch libcurl failed, or whose status is not the
// file's.
void TransfertCurl::echouer(const Session& s)
{
    CURL* e = s.easy;
    // The proxy refused the tunnel of an https fetch (its login, most
    // often): its status, which libcurl's own reason leaves out.
    long tunnel = 0;
    curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    if (tunnel >= 300)
        throw Echec("le mandataire a refusé le tunnel : statut HTTP " + std::to_string(tunnel));
    long statut = s.statutrefuse;
    if (statut == 0 && s.resultat == CURLE_HTTP_RETURNED_ERROR)
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &statut);
    if (statut == 404 || statut == 410)
        throw EchecAbsent("statut HTTP " + std::to_string(statut));
    if (s.statutrefuse != 0)
        throw Echec("statut HTTP " + std::to_string(s.statutrefuse));
    // A redirection to a scheme the address may not lead to (https to
    // plain http or ftp, anything to a local file): said as such, without
    // the redirection's address, which may hold a password.
    if (s.resultat == CURLE_UNSUPPORTED_PROTOCOL) {
        long code = 0;
        const char* depuis = nullptr;
        char* vers = nullptr;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
        curl_easy_getinfo(e, CURLINFO_SCHEME, &depuis);
        curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &vers);
        const std::string cible = vers ? std::string(vers) : std::string();
        const auto fin = cible.find("://");
        if (code >= 300 && code < 400 && depuis && fin != std::string::npos)
            throw Echec("redirection de " + QByteArray(depuis).toLower().toStdString() + " vers "
                        + QByteArray::fromStdString(cible.substr(0, fin)).toLower().toStdString() + " refusée");
    }
    std::string raison = curl_easy_strerror(s.resultat);
    if (s.erreurcurl[0] != '\0')
        raison += std::string(": ") + s.erreurcurl;
    if (s.resultat == CURLE_REMOTE_FILE_NOT_FOUND)
        throw EchecAbsent(raison);
    throw Echec(raison);
}

} // namespace velorine
