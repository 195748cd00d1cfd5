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

} // namespace velorine
