/*
 * Opens a path beneath a trusted folder without following any symbolic link and without ".."
 * climbing out. ouvrirsous opens the folder and hands its descriptor to ouvrirsousfd. That
 * function asks openat2 to refuse links and escapes, and falls back to ouvrirparpartie, one openat
 * per part with O_NOFOLLOW, when the kernel or a sandbox refuses openat2. sansopenat2 is shared by
 * all calls in the process, so after an ENOSYS openat2 is not tried again. nomsdans lists a folder
 * through a descriptor of its own.
 */
#include "records/sousdossier.h"

#include "base/echec.h"
#include "records/descripteur.h"
#include "records/nomswindows.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velorine {
namespace {

// Whether openat2() has shown it is missing (an older kernel, or a sandbox
// that refuses it): the fallback is then used straight away.
bool sansopenat2 = false;

} // namespace

int ouvrirparpartie(int dossier, const QByteArray& relatif, int drapeaux, mode_t mode)
{
    // Trace: "a//./b" splits to a, "", ".", b. a is opened as a folder, the empty and "." parts
    // are skipped, and b is opened with the caller's flags from a's descriptor.
    const QList<QByteArray> parties = relatif.split('/');
    int courant = dossier;
    bool apropre = false; // courant is ours to close
    for (qsizetype i = 0; i < parties.size(); ++i) {
        const QByteArray& partie = parties[i];
        const bool derniere = i + 1 == parties.size();
        // An empty or "." last part, as in "a/", is not skipped: it opens "." in the folder
        // reached, so the result is that folder.
        if (partie.isEmpty() || partie == ".") {
            if (!derniere)
                continue;
        }
        // ".." is refused outright with EXDEV, the error openat2 gives for an escape under
        // RESOLVE_BENEATH, so both ways fail alike.
        if (partie == "..") {
            if (apropre)
                ::close(courant);
            errno = EXDEV;
            return -1;
        }
        const QByteArray nom = partie.isEmpty() ? QByteArray(".") : partie;
        const int suivant = derniere
                                ? ::openat(courant, nom.constData(), drapeaux | O_NOFOLLOW | O_CLOEXEC, mode)
                                : ::openat(courant, nom.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved before close, which may change it. Each descriptor this function opened
        // is closed once the next one is open, but the caller's dossier is never closed.
        const int erreur = errno;
        if (apropre)
            ::close(courant);
        if (suivant < 0) {
            // A link in the last place, or a folder that is a link.
            errno = erreur == ENOTDIR && !derniere ? ELOOP : erreur;
            return -1;
        }
        courant = suivant;
        apropre = true;
    }
    if (!apropre)
        return ::openat(dossier, ".", drapeaux | O_CLOEXEC, mode);
    return courant;
}

QString relatifa(const QString& racine, const QString& chemin)
{
    const QString base = avecseparateur(racine);
    if (chemin == racine || avecseparateur(chemin) == base)
        return QString();
    if (!chemin.startsWith(base))
        throw Echec("hors du dossier " + racine.toStdString() + ": " + chemin.toStdString());
    return chemin.mid(base.size());
}

int ouvrirsousfd(int dossier, const QByteArray& relatif, int drapeaux, mode_t mode)
{
    if (relatif.isEmpty())
        return ::openat(dossier, ".", drapeaux | O_CLOEXEC, mode);
    if (!sansopenat2) {
        open_how comment{};
        comment.flags = static_cast<unsigned long long>(drapeaux | O_CLOEXEC | O_NOFOLLOW);
        // openat2 refuses a nonzero mode unless O_CREAT or O_TMPFILE is set, so mode is passed
        // only then. O_TMPFILE is tested whole because its value includes the O_DIRECTORY bit.
        comment.mode = (drapeaux & O_CREAT) || (drapeaux & O_TMPFILE) == O_TMPFILE ? mode : 0;
        comment.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        const long fd = ::syscall(SYS_openat2, dossier, relatif.constData(), &comment, sizeof comment);
        // Only ENOSYS and EPERM lead to the fallback. ENOSYS is remembered for later calls; EPERM
        // is not, so openat2 is tried again next time. Any other result, ELOOP and EXDEV included,
        // is returned as it is.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return static_cast<int>(fd);
        if (errno == ENOSYS)
            sansopenat2 = true;
    }
    return ouvrirparpartie(dossier, relatif, drapeaux, mode);
}

int ouvrirsous(const QString& racine, const QString& relatif, int drapeaux, mode_t mode)
{
    const QByteArray nom = QFile::encodeName(racine);
    // An empty racine opens the working folder.
    Descripteur dossier(::open(nom.isEmpty() ? "." : nom.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dossier.fd() < 0)
        return -1;
    const int fd = ouvrirsousfd(dossier.fd(), QFile::encodeName(relatif), drapeaux, mode);
    // errno is saved because closing the folder may change it.
    const int erreur = errno;
    dossier.fermer();
    errno = erreur;
    return fd;
}

std::vector<QByteArray> nomsdans(int dossier)
{
    std::vector<QByteArray> noms;
    // fdopendir gets a fresh descriptor of the same folder, so closedir closes that one rather
    // than the caller's dossier, and the caller's reading position is left alone.
    const int lecture = ::openat(dossier, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lecture < 0)
        return noms;
    DIR* d = ::fdopendir(lecture);
    if (!d) {
        ::close(lecture);
        return noms;
    }
    while (const dirent* e = ::readdir(d)) {
        const QByteArray nom(e->d_name);
        if (nom != "." && nom != "..")
            noms.push_back(nom);
    }
    ::closedir(d);
    return noms;
}

} // namespace velorine
