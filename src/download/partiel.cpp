/*
 * Keeps resumable downloads beside their targets as a pair of hidden files: the received bytes in
 * ".NAME.velorine-partiel" and a small text record in ".NAME.velorine-partiel.infos". The record
 * holds the address and the validators: etag, modification date and length. Every file is reached
 * through a folder descriptor opened beneath racine. lirepartiel, ecrirepartiel, creerpartiel and
 * oterpartiel act on one target's pair. nettoyerpartiels walks the whole tree, removes the pairs
 * that are stale, incomplete or not expected, and returns the targets whose pair it kept.
 */
#include "download/partiel.h"

#include "base/echec.h"
#include "records/descripteur.h"
#include "records/fichieratomique.h"
#include "records/lecturebornee.h"
#include "records/sousdossier.h"
#include "records/versionorigine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace velorine {
namespace {

// Both names put a dot before the target's name: nompartiel("a.zip") gives
// ".a.zip.velorine-partiel", and nominfos("a.zip") gives the same name followed by ".infos".
const QByteArray suffixepartiel = ".velorine-partiel";
const QByteArray suffixeinfos = ".velorine-partiel.infos";
// lirepartiel rejects any record whose first line is not exactly this header.
const QByteArray enteteinfos = "VELORINE-PARTIEL 1";
// A record is a few lines: anything longer is not one.
constexpr qsizetype tailleinfosmax = 4096;
// How deep folders are searched for partial files.
constexpr int profondeurmax = 16;

// The target's folder opened beneath racine, and the target's name.
struct Place {
    Descripteur dossier;
    QByteArray nom;
};
// Returns false rather than throwing when the name is empty, "." or "..", or when the folder
// cannot be opened, so callers read a missing place as having no partial file.
bool situer(const QString& cible, const QString& racine, Place& p)
{
    const QFileInfo info(cible);
    p.nom = QFile::encodeName(info.fileName());
    if (p.nom.isEmpty() || p.nom == "." || p.nom == "..")
        return false;
    try {
        p.dossier = Descripteur(ouvrirsous(racine, relatifa(racine, info.path()), O_RDONLY | O_DIRECTORY));
    } catch (const Echec&) {
        return false;
    }
    return p.dossier.fd() >= 0;
}

// Removes nom from dossier when it is a regular file (never through, nor,
// a symbolic link).
void otersiordinaire(int dossier, const QByteArray& nom)
{
    // With AT_SYMLINK_NOFOLLOW the link itself is inspected, so a symbolic link is left in place;
    // a failed stat or unlink is ignored.
    struct stat st {};
    if (::fstatat(dossier, nom.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        ::unlinkat(dossier, nom.constData(), 0);
}

// Accepts "-1" as itself and otherwise only 1 to 18 decimal digits, which always fit a long long;
// anything else clears ok and gives -1. ok is only ever cleared, never set, so one flag collects
// the failures of several calls.
long long nombre(const QByteArray& texte, bool& ok)
{
    if (texte == "-1")
        return -1;
    if (texte.isEmpty() || texte.size() > 18) {
        ok = false;
        return -1;
    }
    for (const char c : texte)
        if (c < '0' || c > '9')
            ok = false;
    return ok ? texte.toLongLong() : -1;
}

// The name of the target whose partial file or record nom is; empty when
// nom is neither.
QByteArray ciblede(const QByteArray& nom, bool& infos)
{
    for (const QByteArray* suffixe : {&suffixeinfos, &suffixepartiel}) {
        // The size test needs at least one character between the leading dot and the suffix:
        // ".a.velorine-partiel" gives "a", while ".velorine-partiel" alone gives nothing.
        if (nom.size() > suffixe->size() + 1 && nom.startsWith('.') && nom.endsWith(*suffixe)) {
            infos = suffixe == &suffixeinfos;
            return nom.mid(1, nom.size() - suffixe->size() - 1);
        }
    }
    return {};
}

// Pairs each target's data file with its record in one folder, then recurses into its subfolders;
// chemin is the folder's path as the targets in cibles are spelled.
void nettoyerdossier(int dossier, const QString& chemin, const QSet<QString>& cibles, int profondeur,
                     QSet<QString>& gardes)
{
    struct Paire {
        bool donnees = false;
        bool infos = false;
        bool perime = false;
    };
    std::map<QByteArray, Paire> partiels;
    std::vector<QByteArray> sousdossiers;
    // Read once, so every entry in the folder is aged against the same moment.
    const std::time_t maintenant = std::time(nullptr);
    for (const QByteArray& nom : nomsdans(dossier)) {
        struct stat st {};
        // Entries that vanish or cannot be inspected are skipped; symbolic links are neither
        // folders nor regular files, so they are ignored.
        if (::fstatat(dossier, nom.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            sousdossiers.push_back(nom);
            continue;
        }
        bool infos = false;
        const QByteArray cible = ciblede(nom, infos);
        if (cible.isEmpty() || !S_ISREG(st.st_mode))
            continue;
        Paire& p = partiels[cible];
        (infos ? p.infos : p.donnees) = true;
        // A pair is stale when either of its files is more than agepartielmax seconds old, or
        // stamped more than that far in the future.
        if (maintenant - st.st_mtime > agepartielmax || st.st_mtime - maintenant > agepartielmax)
            p.perime = true;
    }

    for (const auto& [cible, p] : partiels) {
        // Cleaned like the expected targets, so "/m/./b.zip" and "/m/b.zip" compare equal.
        const QString chemincible = QDir::cleanPath(chemin + u'/' + QFile::decodeName(cible));
        // A pair missing either half, stale, or for a target not expected loses both of its files;
        // only a complete, fresh, expected pair is reported as kept.
        if (p.perime || !p.donnees || !p.infos || !cibles.contains(chemincible)) {
            otersiordinaire(dossier, nompartiel(cible));
            otersiordinaire(dossier, nominfos(cible));
        } else {
            gardes.insert(chemincible);
        }
    }
    // Folders more than profondeurmax levels below racine are not searched.
    if (profondeur >= profondeurmax)
        return;
    for (const QByteArray& nom : sousdossiers) {
        // O_NOFOLLOW keeps the walk from entering a link that replaced a subfolder after the stat;
        // a subfolder that cannot be opened is skipped.
        const Descripteur sous(::openat(dossier, nom.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sous.fd() < 0)
            continue;
        nettoyerdossier(sous.fd(), chemin + u'/' + QFile::decodeName(nom), cibles, profondeur + 1, gardes);
    }
}

} // namespace

QByteArray nompartiel(const QByteArray& nom)
{
    return '.' + nom + suffixepartiel;
}

QByteArray nominfos(const QByteArray& nom)
{
    return '.' + nom + suffixeinfos;
}

// Expects exactly five lines, each ending in a newline: the header, a non-empty address, the etag
// (which may be empty), the modification date and the length. Any other shape, or a read error,
// gives nothing, so a damaged record only means the download is not resumed.
std::optional<Partiel> lirepartiel(const QString& cible, const QString& racine)
{
    Place place;
    if (!situer(cible, racine, place))
        return std::nullopt;
    // O_NONBLOCK keeps a pipe in the record's place from blocking the open; O_NOFOLLOW refuses a
    // link.
    const Descripteur fd(
        ::openat(place.dossier.fd(), nominfos(place.nom).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.fd() < 0)
        return std::nullopt;
    QByteArray texte;
    try {
        texte = lireordinaire(fd.fd(), tailleinfosmax);
    } catch (const Echec&) {
        return std::nullopt;
    }
    // A record without its final newline is treated as incomplete.
    if (!texte.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> lignes = texte.chopped(1).split('\n');
    if (lignes.size() != 5 || lignes[0] != enteteinfos || lignes[1].isEmpty())
        return std::nullopt;
    bool ok = true;
    Partiel p;
    p.adresse = QString::fromUtf8(lignes[1]);
    p.validateurs.etag = lignes[2];
    p.validateurs.datemodif = nombre(lignes[3], ok);
    p.validateurs.longueur = nombre(lignes[4], ok);
    p.validateurs.plages = true;
    // For example, a date of "-1" with a length of "52428800" is accepted, but a length of "0" or
    // "-1" rejects the record.
    if (!ok || p.validateurs.longueur <= 0)
        return std::nullopt;
    return p;
}

void ecrirepartiel(const QString& cible, const QString& racine, const Partiel& partiel)
{
    const QByteArray adresse = partiel.adresse.toUtf8();
    const Validateurs& v = partiel.validateurs;
    // A line break or a NUL inside the address or the etag would break the line-based layout that
    // lirepartiel parses, so such a field is refused before anything is written.
    for (const QByteArray& champ : {adresse, v.etag})
        if (champ.contains('\n') || champ.contains('\r') || champ.contains('\0'))
            throw Echec("champ impropre à un enregistrement de fichier partiel");
    const QByteArray texte = enteteinfos + '\n' + adresse + '\n' + v.etag + '\n' + QByteArray::number(v.datemodif)
                             + '\n' + QByteArray::number(v.longueur) + '\n';
    // These match lirepartiel's limits: a record with an empty address or over tailleinfosmax
    // bytes would be refused when read back.
    if (adresse.isEmpty() || texte.size() > tailleinfosmax)
        throw Echec("enregistrement de fichier partiel trop long");
    const QFileInfo info(cible);
    FichierAtomique f(info.path() + u'/' + QFile::decodeName(nominfos(QFile::encodeName(info.fileName()))), racine);
    f.ecrire(texte.constData(), static_cast<std::size_t>(texte.size()));
    // The address may carry a password: the record is for this user only.
    f.valider(0600);
}

// Removes any previous data file or link under the partial name, then creates an empty file with
// O_EXCL and O_NOFOLLOW, mode 0600. A folder under that name is not removed, so creation then
// fails and this throws.
void creerpartiel(const QString& cible, const QString& racine)
{
    Place place;
    if (!situer(cible, racine, place))
        throw Echec("dossier introuvable pour " + cible.toStdString());
    const QByteArray nom = nompartiel(place.nom);
    struct stat st {};
    if (::fstatat(place.dossier.fd(), nom.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        ::unlinkat(place.dossier.fd(), nom.constData(), 0);
    const Descripteur fd(
        ::openat(place.dossier.fd(), nom.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.fd() < 0)
        throw Echec("création du fichier partiel de " + cible.toStdString() + ": " + std::strerror(errno));
}

// The data is kept only when the server takes ranges, the file is larger than seuilpartiel, and
// there is a strong validator: either an etag not marked weak with "W/", or a known modification
// date. An etag of W/"x" with a date of -1 is not enough.
bool partielgardable(const Validateurs& v)
{
    return v.plages && v.longueur > seuilpartiel
           && ((!v.etag.isEmpty() && !v.etag.startsWith("W/")) || v.datemodif >= 0);
}

bool nomdelupdater(const QString& nom)
{
    // Backslashes count as separators, and each component is trimmed and compared without regard
    // to case: "sub\\.A.ZIP.VELORINE-PARTIEL" matches.
    for (const QString& partie : QString(nom).replace(u'\\', u'/').split(u'/')) {
        const QString p = partie.trimmed();
        if (p.startsWith(QStringLiteral(".velorine-maj."), Qt::CaseInsensitive)
            || p.startsWith(QStringLiteral(".velorine-lien."), Qt::CaseInsensitive)
            || p.endsWith(QString::fromLatin1(suffixepartiel), Qt::CaseInsensitive)
            || p.endsWith(QString::fromLatin1(suffixeinfos), Qt::CaseInsensitive))
            return true;
    }
    return nommeversionorigine(nom);
}

// Does nothing when the target's folder cannot be found.
void oterpartiel(const QString& cible, const QString& racine) noexcept
{
    Place place;
    if (!situer(cible, racine, place))
        return;
    otersiordinaire(place.dossier.fd(), nompartiel(place.nom));
    otersiordinaire(place.dossier.fd(), nominfos(place.nom));
}

// cibles must be spelled from racine for the paths to match: with racine "/m/", the target
// "/m/a/../b.zip" cleans to "/m/b.zip" and matches ".b.zip.velorine-partiel" in /m. Throws Echec
// when racine cannot be opened.
QSet<QString> nettoyerpartiels(const QString& racine, const QStringList& cibles)
{
    QSet<QString> gardes;
    QSet<QString> attendues;
    for (const QString& c : cibles)
        attendues.insert(QDir::cleanPath(c));
    Descripteur dossier;
    try {
        dossier = Descripteur(ouvrirsous(racine, QString(), O_RDONLY | O_DIRECTORY));
    } catch (const Echec&) {
        throw Echec(raison("ouverture de", racine));
    }
    if (dossier.fd() < 0)
        throw Echec(raison("ouverture de", racine));
    nettoyerdossier(dossier.fd(), QDir::cleanPath(racine), attendues, 0, gardes);
    return gardes;
}

} // namespace velorine
