#include "platform/optionscurl.h"

#include "base/echec.h"
#include "platform/autorites.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace velorine {
namespace {

constexpr long redirectionsmax = 10;

struct LibererUrl {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Where a redirect may lead: never from https to a scheme without
// encryption, never to a local file.
const char* redirectionspermises(const std::string& schema)
{
    return schema == "https" ? "https" : "http,https,ftp";
}

// The conventions of schools' networks, on top of the transfer's own
// options:
// - server authentication by whatever scheme the server offers (Basic,
//   Digest, NTLM, Negotiate), with the credentials of the address;
// - compressed bodies asked for, and any Content-Encoding decoded: the sink
//   always gets the file's own bytes, even from a server that compresses
//   unasked.
void reglerconventions(CURL* e)
{
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
}

} // namespace

void initialisercurl()
{
    static std::once_flag fait;
    std::call_once(fait, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // libcurl takes a receive buffer (tampon) for each fetch and gives
        // it back at its end. Left to itself, the allocator hands such a
        // block back to the system each time and the next fetch faults its
        // pages in again: for thousands of small files, a tenth of the run.
        // Blocks of this size stay in the heap, and a few of them stay
        // there when freed.
        ::mallopt(M_MMAP_THRESHOLD, 2 * tampon);
        ::mallopt(M_TRIM_THRESHOLD, 8 * tampon);
    });
}

QByteArray adressecurl(const QString& adresse)
{
    qsizetype debut = 0;
    qsizetype fin = adresse.size();
    while (debut < fin && adresse[debut].unicode() <= u' ')
        ++debut;
    while (fin > debut && adresse[fin - 1].unicode() <= u' ')
        --fin;
    return adresse.mid(debut, fin - debut).replace(u' ', QStringLiteral("%20")).toUtf8();
}

Adresse analyseradresse(const QByteArray& url)
{
    Adresse a;
    std::unique_ptr<CURLU, LibererUrl> u(curl_url());
    if (!u
        || curl_url_set(u.get(), CURLUPART_URL, url.constData(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME)
               != CURLUE_OK)
        return a;
    char* texte = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &texte, 0) == CURLUE_OK) {
        a.schema = QByteArray(texte).toLower().toStdString();
        curl_free(texte);
    }
    texte = nullptr;
    if (curl_url_get(u.get(), CURLUPART_PATH, &texte, CURLU_URLDECODE) == CURLUE_OK) {
        a.chemin = texte;
        curl_free(texte);
    }
    return a;
}

QByteArray serveurde(const QByteArray& url)
{
    std::unique_ptr<CURLU, LibererUrl> u(curl_url());
    char* schema = nullptr;
    char* hote = nullptr;
    char* port = nullptr;
    if (u && curl_url_set(u.get(), CURLUPART_URL, url.constData(), CURLU_DEFAULT_SCHEME) == CURLUE_OK) {
        curl_url_get(u.get(), CURLUPART_SCHEME, &schema, 0);
        curl_url_get(u.get(), CURLUPART_HOST, &hote, 0);
        curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    }
    QByteArray serveur = QByteArray(schema ? schema : "") + "://" + (hote ? hote : "") + ':' + (port ? port : "");
    curl_free(schema);
    curl_free(hote);
    curl_free(port);
    return serveur;
}

int ouvrirlocal(const std::string& chemin)
{
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        throw EchecAbsent("ouverture de " + chemin + ": " + std::strerror(errno));
    if (fd < 0)
        throw Echec("ouverture de " + chemin + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Echec("pas un fichier ordinaire: " + chemin);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void reglerfetch(CURL* e, const QByteArray& url, const std::string& schema, bool fichierslocaux, long delaims,
                 char* erreurcurl)
{
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, fichierslocaux ? "http,https,ftp,file" : "http,https,ftp");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, redirectionspermises(schema));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, redirectionsmax);
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, delaims);
    // Slower than the floor for the whole delay: as stalled as no progress.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, debitplancher);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, delaims / 1000L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, tampon);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "velorine-maj/" VELORINE_VERSION);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, erreurcurl);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    reglerconventions(e);
    reglerautorites(e);
}

DemandeFaite demander(CURL* e, const std::string& schema, const Requete& requete, ListeEntetes& entetes)
{
    DemandeFaite d;
    d.requete = requete;
    entetes.reset();
    const Requete& r = d.requete;
    const bool http = schema == "http" || schema == "https";
    const auto ajouter = [&](const QByteArray& ligne) {
        curl_slist* liste = curl_slist_append(entetes.get(), ligne.constData());
        if (liste) {
            (void)entetes.release();
            entetes.reset(liste);
        }
    };
    // Validators come back from a record on disk: only well-formed ones are
    // sent.
    const QByteArray etag = etagvalide(r.si.etag) ? r.si.etag : QByteArray();
    const QByteArray date = r.si.datemodif >= 0 ? datehttp(r.si.datemodif) : QByteArray();
    if (http && r.debut > 0) {
        // A weak tag cannot vouch for a part: the date does then.
        const QByteArray si = !etag.isEmpty() && !etag.startsWith("W/") ? etag : date;
        if (!si.isEmpty()) {
            ajouter("Range: bytes=" + QByteArray::number(r.debut) + '-');
            ajouter("If-Range: " + si);
            d.suitedemandee = r.debut;
        }
    }
    if (http && r.sichange) {
        if (!etag.isEmpty())
            ajouter("If-None-Match: " + etag);
        if (!date.isEmpty())
            ajouter("If-Modified-Since: " + date);
    }
    if (schema == "ftp" && r.debut > 0 && r.si.datemodif >= 0) {
        d.suitedemandee = r.debut;
        d.repriseftp = true;
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, entetes.get());
    curl_easy_setopt(e, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(schema == "ftp" ? d.suitedemandee : 0));
    curl_easy_setopt(e, CURLOPT_FILETIME, 1L);
    return d;
}

} // namespace velorine
