// A server's headers and the validators' decision on any bytes: the
// headers read stay well-formed, a part is taken only when it is exactly
// the rest asked for, and nothing a server sends crashes the reading.
//
// Input: eight bytes that choose the request and the answer's measures,
// then header lines "Name: value", one a line.

#include "platform/entetes.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace velorine;

namespace {

long long mesure(std::uint8_t octet)
{
    // Small values, where the checks bite, and a few edges.
    switch (octet % 8) {
    case 0:
        return -1;
    case 1:
        return 0;
    case 7:
        return 999999999999999999LL;
    default:
        return octet / 8;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* octets, std::size_t taille)
{
    std::uint8_t p[8] = {};
    std::memcpy(p, octets, taille < 8 ? taille : 8);
    const QByteArray reste =
        taille > 8 ? QByteArray(reinterpret_cast<const char*>(octets) + 8, static_cast<qsizetype>(taille - 8))
                   : QByteArray();

    EntetesReponse entetes;
    for (const QByteArray& ligne : reste.split('\n')) {
        const qsizetype deuxpoints = ligne.indexOf(':');
        const QByteArray nom = deuxpoints > 0 ? ligne.left(deuxpoints) : ligne;
        const QByteArray valeur = deuxpoints > 0 ? ligne.mid(deuxpoints + 1).trimmed() : QByteArray();
        lireentete(nom, valeur, entetes);
        Plage plage;
        if (lireplage(valeur, plage)
            && !(plage.premier >= 0 && plage.premier <= plage.dernier && plage.dernier < plage.total))
            std::abort();
        (void)nombrestrict(std::string_view(valeur.constData(), static_cast<std::size_t>(valeur.size())));
    }
    if (!entetes.etag.isEmpty() && !etagvalide(entetes.etag))
        std::abort();

    DemandeFaite demande;
    demande.requete.debut = mesure(p[0]) > 0 ? mesure(p[0]) : 0;
    demande.requete.sichange = (p[1] & 1) != 0;
    demande.requete.si.etag = entetes.etag.isEmpty() || (p[1] & 2) ? QByteArray("\"e\"") : entetes.etag;
    demande.requete.si.datemodif = mesure(p[2]);
    demande.requete.si.longueur = mesure(p[3]);
    demande.suitedemandee = (p[1] & 4) ? demande.requete.debut : 0;
    demande.repriseftp = (p[1] & 8) != 0 && demande.suitedemandee > 0;

    ReponseLue reponse;
    reponse.protocole = static_cast<ReponseLue::Protocole>(p[4] % 3);
    reponse.code = (p[4] & 8) ? 206 : 200;
    reponse.annonce = mesure(p[5]);
    reponse.date = mesure(p[6]);
    reponse.entetes = entetes;
    // Dates far before 1970 and far after 9999 too.
    (void)datehttp((p[7] & 0x80) ? -static_cast<long long>(p[7] & 0x7f) * 1000000000000LL
                                 : static_cast<long long>(p[7]) * 100000000000LL);

    const Decision d = decider(demande, reponse);
    if (d.decalage < 0)
        std::abort();
    if (d.verdict == Verdict::Accepte && reponse.protocole == ReponseLue::Protocole::Http && reponse.code == 206) {
        Plage plage;
        if (!lireplage(entetes.plage, plage) || d.decalage != demande.suitedemandee || d.decalage != plage.premier
            || d.validateurs.longueur != plage.total || plage.dernier != plage.total - 1 || entetes.encode)
            std::abort();
    }
    if (d.verdict == Verdict::Inchange && reponse.protocole != ReponseLue::Protocole::Ftp)
        std::abort();
    return 0;
}
