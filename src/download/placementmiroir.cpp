/*
 * Puts a mirror's new version in place beside its fetched files: placerversion writes the proof
 * files (or removes stale ones), re-reads them from the mirror to check them against the manifest
 * that proved the list, then writes the publisher's list, the mirror's list and the state file.
 * Every file is written whole through FichierAtomique, and each folder it touches joins dossiers.
 * dossiers is synced only at the very end, so all of it becomes durable together. retirersous
 * removes one entry beneath a folder without following a link.
 */
#include "download/placementmiroir.h"

#include "base/echec.h"
#include "base/texte.h"
#include "download/etatmiroir.h"
#include "download/miroir.h"
#include "download/origine.h"
#include "records/descripteur.h"
#include "records/dossiersasynchroniser.h"
#include "records/fichieratomique.h"
#include "records/lecturebornee.h"
#include "records/nomswindows.h"
#include "records/sousdossier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace velorine {
namespace {

// Copies the file source (outside the mirror) to relatif in the mirror, put
// in place whole.
void copierdans(const QString& dossier, const QString& relatif, const QString& source, DossiersASynchroniser& dossiers)
{
    // The source lies outside the mirror, so it is opened directly rather than beneath dossier.
    const Descripteur fd(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.fd() < 0)
        throw Echec(raison("ouverture de", source));
    FichierAtomique copie(avecseparateur(dossier) + relatif, dossier);
    copie.copierdepuis(fd.fd());
    // The copy's folder joins dossiers, to be synced with the rest of the version.
    copie.valider(std::nullopt, &dossiers);
}

// Checks that the proof files put in the mirror's folder dossier (at the
// paths manifeste and signature there) are the manifest that proved the
// list, signed by the publisher's key of dossierproduit. Throws EchecPreuve,
// having said why under --verbose.
void prouverpreuve(const Manifeste& prouve, const QString& dossierproduit, const QString& dossier,
                   const QString& manifeste, const QString& signature, bool bavard)
{
    // Any failure here, whether reading, a size bound, the hash, the key or the signature, is
    // rethrown below as EchecPreuve with its message kept.
    try {
        const QByteArray m = lirefichierborne(avecseparateur(dossier) + manifeste, taillemaxmanifeste);
        const QByteArray s = lirefichierborne(avecseparateur(dossier) + signature, taillemaxsignature);
        // The bytes read back are the ones actually in place, so the file now being served is what
        // gets checked.
        if (sha256octets(m) != prouve.empreintecontenu())
            throw Echec("manifeste : a changé depuis la preuve de la liste");
        const std::optional<ClePublique> cle = clepublique(dossierproduit);
        if (!cle)
            throw Echec("clé de l'éditeur disparue en cours de route");
        verifiersignature(*cle, m, s);
    } catch (const std::exception& e) {
        const EchecPreuve echec(e.what());
        signalerpreuve(bavard, echec);
        throw echec;
    }
}

} // namespace

void retirersous(const QString& dossier, const QString& relatif)
{
    const QFileInfo info(relatif);
    // QFileInfo gives "." for a bare name. An empty parent then opens dossier itself: "etat" gives
    // the parent "" and "version-3/liste" gives "version-3".
    const QString parent = info.path() == u"." ? QString() : info.path();
    const Descripteur d(ouvrirsous(dossier, parent, O_RDONLY | O_DIRECTORY));
    if (d.fd() < 0) {
        // A missing folder means there is nothing to remove.
        if (errno == ENOENT)
            return;
        throw Echec(raison("ouverture du dossier de", relatif));
    }
    const QByteArray nom = QFile::encodeName(info.fileName());
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link be judged, and later unlinked, as the link itself; its
    // target is never touched.
    if (::fstatat(d.fd(), nom.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        throw Echec(raison("état de", relatif));
    }
    // A folder or any other kind of entry throws rather than being removed.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        throw Echec("pas un fichier ordinaire: " + relatif.toStdString());
    if (::unlinkat(d.fd(), nom.constData(), 0) != 0)
        throw Echec(raison("suppression de", relatif));
    ::fsync(d.fd());
}

void placerversion(const ReglagesMiroir& reglages, const PlanMiroir& plan, const Reception& reception, Preuves& preuves,
                   Etat& etat, const QString& fichierliste, const QString& temporaire, DossiersASynchroniser& dossiers)
{
    const QString& dossier = plan.dossier;
    // With no proof received, the old proof files are removed, so they never stand beside a list
    // they do not sign.
    enecriture([&] {
        if (preuves.manifeste)
            preuves.manifeste->valider(dossiers);
        else
            retirersous(dossier, plan.dans(fichiersmiroir::manifeste));
        if (preuves.signature)
            preuves.signature->valider(dossiers);
        else
            retirersous(dossier, plan.dans(fichiersmiroir::signature));
    });
    // With the key, the proof served is the very one that proved the list:
    // its manifest and a signature of it by the key.
    if (etat.manifeste)
        prouverpreuve(*etat.manifeste, reglages.dossierproduit, dossier, plan.dans(fichiersmiroir::manifeste),
                      plan.dans(fichiersmiroir::signature), reglages.bavard);
    enecriture([&] {
        if (preuves.origine)
            preuves.origine->valider(dossiers);
        else
            copierdans(dossier, plan.dans(fichiersmiroir::origine), fichierliste, dossiers);
        const QString ecrite = QDir(temporaire).filePath(QStringLiteral("MIROIR.MAJ"));
        etat.fente.ouvrirenreg(ecrite);
        for (qsizetype i = 0; i < plan.nouvelle.size(); ++i)
            etat.fente.ecrireenreg(static_cast<int>(i) + 1, plan.nouvelle[i]);
        etat.fente.fermerfichier();
        copierdans(dossier, plan.dans(fichiersmiroir::liste), ecrite, dossiers);
        ecrirefichieretat(dossier, plan.version, texteetatmiroir(reception.etat), dossiers);
        // This comes last, after every file above has joined dossiers.
        dossiers.synchroniser();
    });
}

} // namespace velorine
