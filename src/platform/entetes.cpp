#include "platform/entetes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace velorine {

long long nombrestrict(std::string_view texte)
{
    if (texte.empty() || texte.size() > 18
        || !std::all_of(texte.begin(), texte.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    long long n = -1;
    const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), n);
    return erreur == std::errc() && fin == texte.data() + texte.size() ? n : -1;
}

bool etagvalide(const QByteArray& etag)
{
    if (etag.size() > 258)
        return false;
    const QByteArray opaque = etag.startsWith("W/") ? etag.mid(2) : etag;
    if (opaque.size() < 2 || !opaque.startsWith('"') || !opaque.endsWith('"'))
        return false;
    for (qsizetype i = 1; i + 1 < opaque.size(); ++i) {
        const auto c = static_cast<unsigned char>(opaque[i]);
        if (c == '"' || c < 0x21 || c == 0x7f)
            return false;
    }
    return true;
}

bool memefichier(const Validateurs& si, const Validateurs& recu)
{
    if (etagvalide(si.etag) && !si.etag.startsWith("W/"))
        return recu.etag == si.etag;
    return si.datemodif >= 0 && recu.datemodif == si.datemodif;
}

bool lireplage(const QByteArray& valeur, Plage& p)
{
    if (!valeur.startsWith("bytes "))
        return false;
    const std::string_view reste(valeur.constData() + 6, static_cast<std::size_t>(valeur.size() - 6));
    const auto tiret = reste.find('-');
    const auto barre = reste.find('/');
    if (tiret == std::string_view::npos || barre == std::string_view::npos || barre < tiret)
        return false;
    p.premier = nombrestrict(reste.substr(0, tiret));
    p.dernier = nombrestrict(reste.substr(tiret + 1, barre - tiret - 1));
    p.total = nombrestrict(reste.substr(barre + 1));
    return p.premier >= 0 && p.dernier >= p.premier && p.total > p.dernier;
}

QByteArray datehttp(long long secondes)
{
    static const char* const jours[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const mois[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto t = static_cast<time_t>(secondes);
    struct tm tm {};
    if (!::gmtime_r(&t, &tm))
        return {};
    char texte[64];
    std::snprintf(texte, sizeof texte, "%s, %02d %s %04d %02d:%02d:%02d GMT", jours[tm.tm_wday], tm.tm_mday,
                  mois[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return texte;
}

void lireentete(const QByteArray& nom, const QByteArray& valeur, EntetesReponse& e)
{
    if (nom.size() + 2 + valeur.size() + 2 > 1024)
        return;
    const QByteArray n = nom.toLower();
    if (n == "content-encoding" && valeur.toLower() != "identity")
        e.encode = true;
    else if (n == "etag")
        e.etag = etagvalide(valeur) ? valeur : QByteArray();
    else if (n == "accept-ranges")
        e.plages = valeur.toLower().replace(' ', "").split(',').contains("bytes");
    else if (n == "content-range")
        e.plage = valeur;
}

Decision decider(const DemandeFaite& demande, const ReponseLue& reponse)
{
    const Requete& requete = demande.requete;
    const EntetesReponse& entetes = reponse.entetes;
    Decision d;
    Validateurs& v = d.validateurs;
    v.datemodif = reponse.date >= 0 ? reponse.date : -1;
    switch (reponse.protocole) {
    case ReponseLue::Protocole::Http:
        v.etag = entetes.etag;
        if (reponse.code == 206) {
            // Only the very part asked for is taken: from the byte asked,
            // to the end of a file whose length agrees with the part's.
            Plage p;
            if (demande.suitedemandee <= 0 || entetes.encode || !lireplage(entetes.plage, p)
                || p.premier != demande.suitedemandee || p.dernier != p.total - 1
                || (reponse.annonce >= 0 && reponse.annonce != p.dernier - p.premier + 1)) {
                d.verdict = Verdict::PlageRefusee;
                return d;
            }
            // The part is the rest of the file whose start the sink holds
            // only when this answer names that file as the record does: by
            // its strong tag, else its date. A server that ignores If-Range
            // sends the rest of whatever it holds now; and a date unchanged
            // with another length is a file changed within the second. The
            // file is then fetched whole, never spliced.
            if (!memefichier(requete.si, v) || (requete.si.longueur >= 0 && p.total != requete.si.longueur)) {
                d.verdict = Verdict::RefaireEntier;
                return d;
            }
            d.decalage = p.premier;
            v.longueur = p.total;
            v.plages = true;
        } else {
            // A compressed body: its length and its ranges are not the file's.
            v.longueur = entetes.encode ? -1 : reponse.annonce;
            v.plages = entetes.plages && !entetes.encode;
        }
        break;
    case ReponseLue::Protocole::Ftp:
        v.plages = true;
        if (demande.repriseftp) {
            // The server gave no date, or another: not the file whose start
            // the sink holds.
            if (v.datemodif < 0 || v.datemodif != requete.si.datemodif) {
                d.verdict = Verdict::RefaireEntier;
                return d;
            }
            d.decalage = demande.suitedemandee;
        }
        v.longueur = reponse.annonce >= 0 ? d.decalage + reponse.annonce : -1;
        // No body is wanted: the transfer stops here and the sink is told
        // inchange() at its end.
        if (requete.sichange && requete.si.datemodif >= 0 && v.datemodif == requete.si.datemodif
            && (requete.si.longueur < 0 || requete.si.longueur == v.longueur))
            d.verdict = Verdict::Inchange;
        break;
    case ReponseLue::Protocole::Autre:
        v.longueur = reponse.annonce;
        break;
    }
    return d;
}

} // namespace velorine
