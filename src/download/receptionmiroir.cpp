#include "download/receptionmiroir.h"

#include "base/echec.h"
#include "base/texte.h"
#include "download/avance.h"
#include "download/miroir.h"
#include "download/origine.h"
#include "download/partiel.h"
#include "download/versionsmiroir.h"
#include "records/descripteur.h"
#include "records/dossiersasynchroniser.h"
#include "records/fichierenreg.h"
#include "records/nomswindows.h"
#include "records/sousdossier.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velorine {
namespace {

// The bound of a proof file fetched beside the list: it is small.
constexpr long long taillemaxpreuve = 1 << 20;

// A run may hold one temporary file per file of the list until its end.
void leverlimitefichiers()
{
    rlimit limite{};
    if (::getrlimit(RLIMIT_NOFILE, &limite) == 0 && limite.rlim_cur < limite.rlim_max) {
        limite.rlim_cur = limite.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limite);
    }
}

// The length of the regular file at relatif in dossier, reached without
// following a link; -1 when there is none.
long long longueursous(const QString& dossier, const QString& relatif)
{
    const Descripteur fd(ouvrirsous(dossier, relatif, O_RDONLY | O_NONBLOCK));
    struct stat st {};
    if (fd.fd() < 0 || ::fstat(fd.fd(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

// Creates the folders on the way to relatif beneath dossier, one part at a
// time, never through a symbolic link. Throws Echec.
void creerdossiers(const QString& dossier, const QString& relatif)
{
    const QStringList parties = relatif.split(u'/');
    QString fait;
    for (qsizetype i = 0; i + 1 < parties.size(); ++i) {
        const Descripteur parent(ouvrirsous(dossier, fait, O_RDONLY | O_DIRECTORY));
        if (parent.fd() < 0)
            throw Echec(raison("ouverture du dossier", dossier + u'/' + fait));
        const QByteArray nom = QFile::encodeName(parties[i]);
        if (::mkdirat(parent.fd(), nom.constData(), 0777) != 0 && errno != EEXIST)
            throw Echec(raison("création du dossier", dossier + u'/' + fait + parties[i]));
        fait += parties[i] + u'/';
    }
}

// Throws Echec when something other than a file or a link stands at
// relatif beneath dossier, or its folder cannot be reached without
// following a link.
void verifierplace(const QString& dossier, const QString& relatif)
{
    const QFileInfo info(relatif);
    const Descripteur d(ouvrirsous(dossier, info.path() == u"." ? QString() : info.path(), O_RDONLY | O_DIRECTORY));
    if (d.fd() < 0)
        throw Echec(raison("ouverture du dossier de", relatif));
    struct stat st {};
    if (::fstatat(d.fd(), QFile::encodeName(info.fileName()).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        throw Echec("pas un fichier ordinaire: " + relatif.toStdString());
}

// Proves the file at relatif in the mirror's folder dossier against the
// manifest, under its Windows name nom. Throws EchecPreuve, having said why
// under --verbose.
void prouverfichier(const Manifeste& manifeste, const QString& dossier, const QString& relatif, const QString& nom,
                    bool bavard)
{
    try {
        const Descripteur fd(ouvrirsous(dossier, relatif, O_RDONLY | O_NOCTTY | O_NONBLOCK));
        if (fd.fd() < 0)
            throw Echec(relatif.toStdString() + " : " + std::strerror(errno));
        verifierfichier(manifeste, nom, fd.fd());
    } catch (const std::exception& e) {
        const EchecPreuve echec(e.what());
        signalerpreuve(bavard, echec);
        throw echec;
    }
}

} // namespace

Reception recevoirfichiers(const PlanMiroir& plan, Transfert& transfert, Provenance provenance,
                           const std::optional<Manifeste>& manifeste, bool bavard, DossiersASynchroniser& dossiers)
{
    const QString& dossier = plan.dossier;
    const std::vector<Fichier>& fichiers = plan.fichiers;
    leverlimitefichiers();
    const QHash<QString, Recu> precedent =
        plan.servie ? lirefichieretat(dossier, plan.ancienne) : QHash<QString, Recu>();

    // The new version's folder, every folder in it first, then every place
    // checked: a file never has to replace a folder. The starts of large
    // files earlier runs kept wait for this run; those of old or other
    // files go first.
    enecriture([&] {
        creerversion(dossier, plan.numero);
        ignorer([&] {
            QStringList cibles;
            for (const Fichier& f : fichiers)
                cibles << avecseparateur(dossier) + plan.dans(f.relatif);
            nettoyerpartiels(dossier, cibles);
        });
        for (const Fichier& f : fichiers)
            creerdossiers(dossier, plan.dans(f.relatif));
        for (const Fichier& f : fichiers)
            verifierplace(dossier, plan.dans(f.relatif));
    });

    // What the version served holds of each file as it was received: that
    // file is asked for only if it changed.
    std::vector<std::optional<Recu>> avant(fichiers.size());
    for (std::size_t i = 0; i < fichiers.size(); ++i) {
        const Fichier& f = fichiers[i];
        const auto it = precedent.constFind(f.relatif);
        if (it != precedent.cend() && it->adresse == f.adresse
            && longueursous(dossier, plan.ancienne + u'/' + f.relatif) == it->longueur)
            avant[i] = *it;
    }

    // Each file is put in place in the new folder once it has arrived.
    Reception reception;
    SuiviTransfert suivi;
    Avance<PuitsMiroir> avance(
        transfert, fichiers.size(), provenance, [&](std::size_t i) { return fichiers[i].adresse; },
        [&](std::size_t i) {
            return std::make_unique<PuitsMiroir>(dossier, plan.dans(fichiers[i].relatif), fichiers[i].adresse,
                                                 avant[i]);
        });
    for (std::size_t i = 0; i < fichiers.size(); ++i) {
        const Fichier& f = fichiers[i];
        const std::unique_ptr<PuitsMiroir> puits = avance.puits(i);
        try {
            transfert.ouvrirurl(f.adresse, provenance, *puits, suivi);
        } catch (const EchecPuits&) {
            throw;
        } catch (const EchecMensonge&) {
            // A server that lied about the file's length keeps nothing.
            throw;
        } catch (const Echec&) {
            puits->garderpartiel();
            throw;
        }
        enecriture([&] {
            if (puits->estinchange()) {
                lierinchange(dossier, plan.ancienne, plan.version, f.relatif, dossiers);
            } else {
                puits->valider(dossiers);
                ++reception.telecharges;
            }
        });
        reception.etat[f.relatif] = puits->recu(f.adresse);
    }

    // With the key, every file of the new version, fetched or kept from
    // the one served, is the publisher's before anything is served.
    if (manifeste) {
        for (const Fichier& f : fichiers)
            prouverfichier(*manifeste, dossier, plan.dans(f.relatif), f.relatif, bavard);
    }
    return reception;
}

Preuves recevoirpreuves(const PlanMiroir& plan, const QString& adresseliste, Provenance provenance,
                        Transfert& transfert)
{
    SuiviTransfert suivi;
    const auto preuve = [&](const QString& nom, const QString& suffixe, long long max) -> std::unique_ptr<PuitsMiroir> {
        auto p = std::make_unique<PuitsMiroir>(plan.dossier, plan.dans(nom), adresseliste + suffixe, std::nullopt, max);
        try {
            transfert.ouvrirurl(adresseliste + suffixe, provenance, *p, suivi);
        } catch (const EchecAbsent&) {
            return nullptr;
        } catch (const EchecPuits& e) {
            // Past its bound the server sent no such file: a fetch failure.
            if (p->troplong())
                throw Echec(e.what());
            throw;
        }
        return p;
    };
    Preuves preuves;
    preuves.manifeste = preuve(fichiersmiroir::manifeste, QStringLiteral(".sha256"), taillemaxpreuve);
    preuves.signature = preuve(fichiersmiroir::signature, QStringLiteral(".sha256.minisig"), taillemaxpreuve);
    preuves.origine = preuve(fichiersmiroir::origine, QStringLiteral(".origine"),
                             static_cast<long long>(enreg::numeromax) * static_cast<long long>(enreg::taille));
    return preuves;
}

} // namespace velorine
