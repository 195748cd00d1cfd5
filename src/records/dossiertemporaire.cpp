/*
 * Makes a locked temporary folder for each run and removes those that dead runs left. The
 * constructor cleans the system temporary folder first, then creates and flocks its own. The
 * cleaner skips any folder whose lock it cannot take, so a living run's folder is kept.
 */
#include "records/dossiertemporaire.h"

#include "records/descripteur.h"
#include "records/sousdossier.h"

#include <QDir>
#include <QFile>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorine {
namespace {

const QString prefixe = QStringLiteral("velorine-maj-");

// A folder just made is locked a moment later: one younger than this is
// left alone.
constexpr std::time_t agemin = 60;

} // namespace

bool nomdossiertemporaire(const QString& nom)
{
    // The prefix plus exactly six characters: velorine-maj-a1B2c3 matches, while
    // velorine-maj-a1B2c or a name with a dot does not.
    if (nom.size() != prefixe.size() + 6 || !nom.startsWith(prefixe))
        return false;
    for (qsizetype i = prefixe.size(); i < nom.size(); ++i) {
        const QChar c = nom[i];
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

void nettoyerdossierstemporaires(const QString& dossier) noexcept
{
    const Descripteur racine(::open(QFile::encodeName(dossier).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (racine.fd() < 0)
        return;
    const std::time_t maintenant = std::time(nullptr);
    for (const QByteArray& nom : nomsdans(racine.fd())) {
        if (!nomdossiertemporaire(QFile::decodeName(nom)))
            continue;
        const Descripteur d(::openat(racine.fd(), nom.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        // Only this user's folders at least agemin seconds old; one just made and not yet locked
        // is spared.
        if (d.fd() < 0 || ::fstat(d.fd(), &st) != 0 || st.st_uid != ::geteuid() || maintenant - st.st_mtime < agemin)
            continue;
        // Held by a run still alive.
        if (::flock(d.fd(), LOCK_EX | LOCK_NB) != 0)
            continue;
        for (const QByteArray& entree : nomsdans(d.fd())) {
            struct stat e {};
            // Only regular files are removed; any other entry makes the final folder removal fail,
            // and the folder stays.
            if (::fstatat(d.fd(), entree.constData(), &e, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(e.st_mode))
                ::unlinkat(d.fd(), entree.constData(), 0);
        }
        ::unlinkat(racine.fd(), nom.constData(), AT_REMOVEDIR);
    }
}

DossierTemporaire::DossierTemporaire()
    : dossier_(
        (nettoyerdossierstemporaires(QDir::tempPath()), QDir::tempPath() + u'/' + prefixe + QStringLiteral("XXXXXX")))
{
    if (!dossier_.isValid())
        return;
    verrou_ = Descripteur(
        ::open(QFile::encodeName(dossier_.path()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A lock that cannot be taken closes the descriptor, so isValid() then reports false.
    if (verrou_.fd() >= 0 && ::flock(verrou_.fd(), LOCK_EX | LOCK_NB) != 0)
        verrou_.fermer();
}

} // namespace velorine
