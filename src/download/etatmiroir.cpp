/*
 * Reads and writes a mirror's state file. lirefichieretat opens it beneath the mirror folder
 * through ouvrirsous, reads at most taillemaxetat bytes and hands them to lireetatmiroir.
 * lireetatmiroir keeps only lines with five fields, numbers that parse, a length of zero or more
 * and a path that relatifsur accepts. texteetatmiroir writes the same fields in the same order,
 * and ecrirefichieretat puts that text in place whole through FichierAtomique, adding its folder
 * to those to synchronise.
 */
#include "download/etatmiroir.h"

#include "base/echec.h"
#include "base/texte.h"
#include "download/miroir.h"
#include "records/descripteur.h"
#include "records/dossiersasynchroniser.h"
#include "records/fichieratomique.h"
#include "records/lecturebornee.h"
#include "records/nomswindows.h"
#include "records/preuve.h"
#include "records/sousdossier.h"

#include <QList>
#include <algorithm>
#include <fcntl.h>

namespace velorine {
namespace {

// The bound of a state file read from the mirror's folder: it is small.
constexpr qint64 taillemaxetat = 16 << 20;

} // namespace

bool relatifsur(const QString& relatif)
{
    // An empty path or one starting with "/" is refused before splitting; the split then turns
    // "a//b" or a trailing "/" into an empty part, which is refused too.
    if (relatif.isEmpty() || relatif.startsWith(u'/'))
        return false;
    for (const QString& partie : relatif.split(u'/'))
        if (partie.isEmpty() || partie == u"." || partie == u".."
            || std::any_of(partie.cbegin(), partie.cend(), caractererefuse))
            return false;
    return true;
}

QHash<QString, Recu> lireetatmiroir(const QByteArray& contenu, const QByteArray& entete)
{
    QHash<QString, Recu> etat;
    const QList<QByteArray> lignes = contenu.split('\n');
    // A file whose first line differs from entete tells of nothing; for example, a
    // "velorine-miroir 1" file read with the default header gives an empty map.
    if (lignes.isEmpty() || lignes.first() != entete)
        return etat;
    for (qsizetype i = 1; i < lignes.size(); ++i) {
        const QList<QByteArray> champs = lignes[i].split('\t');
        if (champs.size() != 5)
            continue;
        bool ok1 = false;
        bool ok2 = false;
        Recu r;
        const QString relatif = QString::fromUtf8(QByteArray::fromPercentEncoding(champs[0]));
        r.adresse = QString::fromUtf8(QByteArray::fromPercentEncoding(champs[1]));
        r.longueur = champs[2].toLongLong(&ok1);
        r.validateurs.etag = QByteArray::fromPercentEncoding(champs[3]);
        r.validateurs.datemodif = champs[4].toLongLong(&ok2);
        if (!ok1 || !ok2 || r.longueur < 0 || !relatifsur(relatif))
            continue;
        // The validators' length is set from the received length, so the two are equal for every
        // entry read.
        r.validateurs.longueur = r.longueur;
        // A path given on two lines keeps the later line, since insert replaces.
        etat.insert(relatif, r);
    }
    return etat;
}

QByteArray texteetatmiroir(const std::map<QString, Recu>& fichiers)
{
    QByteArray texte = enteteetat + '\n';
    // Only "/" is left unencoded in the path, so a tab or newline in any text cannot split a field
    // or a line; the map writes the lines sorted by path.
    for (const auto& [relatif, r] : fichiers)
        texte += relatif.toUtf8().toPercentEncoding("/") + '\t' + r.adresse.toUtf8().toPercentEncoding() + '\t'
                 + QByteArray::number(r.longueur) + '\t' + r.validateurs.etag.toPercentEncoding() + '\t'
                 + QByteArray::number(r.validateurs.datemodif) + '\n';
    return texte;
}

QHash<QString, Recu> lirefichieretat(const QString& dossier, const QString& sous, const QByteArray& entete)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO left in the folder.
    const Descripteur fd(ouvrirsous(dossier, sous.isEmpty() ? fichiersmiroir::etat : sous + u'/' + fichiersmiroir::etat,
                                    O_RDONLY | O_NONBLOCK));
    if (fd.fd() < 0)
        return {};
    QByteArray contenu;
    try {
        contenu = lireordinaire(fd.fd(), taillemaxetat);
    } catch (const Echec&) {
        return {};
    }
    return lireetatmiroir(contenu, entete);
}

void ecrirefichieretat(const QString& dossier, const QString& sous, const QByteArray& contenu,
                       DossiersASynchroniser& dossiers)
{
    FichierAtomique f(avecseparateur(dossier) + sous + u'/' + fichiersmiroir::etat, dossier);
    f.ecrire(contenu.constData(), static_cast<std::size_t>(contenu.size()));
    f.valider(0600, &dossiers);
}

} // namespace velorine
