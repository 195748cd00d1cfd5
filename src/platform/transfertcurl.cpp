#include "platform/transfertcurl.h"

#include "base/bavard.h"
#include "platform/anticipes.h"
#include "platform/entetes.h"
#include "platform/interruption.h"
#include "platform/lignetransfert.h"
#include "platform/optionscurl.h"
#include "platform/reessai.h"
#include "platform/sessioncurl.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <memory>
#include <string>

namespace velorine {
namespace {

// The connection states, by their names.
using enum EtatTransfert;

} // namespace

TransfertCurl::TransfertCurl(int delai) : delai_(delai)
{
    initialisercurl();
}

TransfertCurl::~TransfertCurl()
{
    anticipes_.vider();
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
        anticipes_.ajouter(std::move(s));
    } catch (...) {
        // Fetched at its turn instead.
    }
}

void TransfertCurl::oublier()
{
    anticipes_.vider();
}

Poignees& TransfertCurl::poignees()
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
    anticipes_.annuler();
}

// The fetch: the fetch ahead into this sink taken over (or one started),
// pumped; fetched whole again when the file changed; made again alone when
// refused while fetches ahead ran on its server; concluded, and told on the
// --verbose line.
void TransfertCurl::ouvrirurl(const QString& adresse, Provenance provenance, Puits& puits, SuiviTransfert& suivi)
{
    if (encours_)
        throw Echec("un transfert est déjà en cours");
    if (arretdemande() != 0)
        throw Echec("arrêté par le signal " + std::to_string(arretdemande()));

    Prise prise = anticipes_.prendre(adresse, provenance, puits);
    std::unique_ptr<Session> propre = std::move(prise.session);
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
            configurer(*propre, adresse, provenance, prise.entier);
        pomper(*propre);
        if (propre->issue() == Issue::AChanger)
            refaire(true);
        // Refused while fetches ahead ran on the same server: they stop,
        // and this fetch is made again alone.
        if (echouee(propre->issue()) && anticipes_.arreter(propre->serveur))
            refaireseul(propre, [&] { refaire(false); });
        terminer(*propre);
    } catch (const Echec& e) {
        // Cancelled: the fetches ahead stop too.
        if (propre->annule())
            anticipes_.vider();
        if (bavard_)
            raconterbavard(true, lignetransfert(propre->easy, adresse, e.what()));
        throw;
    }
    if (bavard_)
        raconterbavard(true, lignetransfert(propre->easy, adresse, nullptr));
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
    s.demande = demander(e, lue.schema, entier ? Requete{} : s.puits.entamer(), s.entetes);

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
