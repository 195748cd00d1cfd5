// The bounded reads of small files, and the descriptor that owns an open
// file.
#include "echecs.h"
#include "dossiers.h"

#include "base/echec.h"
#include "records/descripteur.h"
#include "records/lecturebornee.h"

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace velorine;
using velorine::test::ecrirefichier;
using velorine::test::raisondelechec;

namespace {

int ouvrir(const QString& chemin, int drapeaux = O_RDONLY)
{
    return ::open(QFile::encodeName(chemin).constData(), drapeaux | O_CLOEXEC);
}

// Whether fd is an open descriptor.
bool ouvert(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

} // namespace

TEST(LectureBornee, FichierParSonChemin)
{
    QTemporaryDir d;
    ecrirefichier(d.filePath("juste"), QByteArray(4096, 'x'));
    ecrirefichier(d.filePath("trop"), QByteArray(4097, 'x'));
    EXPECT_EQ(lirefichierborne(d.filePath("juste"), 4096).size(), 4096);
    EXPECT_NE(raisondelechec([&] { lirefichierborne(d.filePath("trop"), 4096); }).find("plus de 4096"),
              std::string::npos);
    EXPECT_NE(raisondelechec([&] { lirefichierborne(d.filePath("absent"), 4096); }).find("ouverture impossible"),
              std::string::npos);
}

TEST(LectureBornee, SeulUnFichierOrdinaireDepuisSaPosition)
{
    QTemporaryDir d;
    ecrirefichier(d.filePath("f"), "entete:corps");
    const Descripteur fichier(ouvrir(d.filePath("f")));
    ASSERT_GE(fichier.fd(), 0);
    ASSERT_EQ(::lseek(fichier.fd(), 7, SEEK_SET), 7);
    EXPECT_EQ(lireordinaire(fichier.fd(), 5), QByteArray("corps"));

    // A folder, or a pipe, is no file, whatever it holds.
    const Descripteur dossier(ouvrir(d.path(), O_RDONLY | O_DIRECTORY));
    EXPECT_NE(raisondelechec([&] { lireordinaire(dossier.fd(), 4096); }).find("n'est pas un fichier"),
              std::string::npos);
    int tube[2];
    ASSERT_EQ(::pipe(tube), 0);
    const Descripteur lecture(tube[0]);
    {
        const Descripteur ecriture(tube[1]);
        ASSERT_EQ(::write(ecriture.fd(), "abc", 3), 3);
    }
    EXPECT_NE(raisondelechec([&] { lireordinaire(lecture.fd(), 4096); }).find("n'est pas un fichier"),
              std::string::npos);
    // lireborne takes any descriptor, to its end.
    EXPECT_EQ(lireborne(lecture.fd(), 3), QByteArray("abc"));

    // A descriptor that cannot be read.
    EXPECT_NE(raisondelechec([&] { lireborne(-1, 10); }).find("lecture impossible"), std::string::npos);
}

TEST(Descripteur, FermeUneSeuleFoisCeQuIlPossede)
{
    QTemporaryDir d;
    ecrirefichier(d.filePath("f"), "x");
    int brut = -1;
    {
        Descripteur a(ouvrir(d.filePath("f")));
        brut = a.fd();
        ASSERT_GE(brut, 0);
        // Moved, the descriptor has one owner, closed once.
        Descripteur b(std::move(a));
        EXPECT_EQ(a.fd(), -1);
        EXPECT_EQ(b.fd(), brut);
        Descripteur c;
        c = std::move(b);
        EXPECT_EQ(b.fd(), -1);
        EXPECT_TRUE(ouvert(brut));
    }
    EXPECT_FALSE(ouvert(brut));

    // fermer closes now and tells; a second call has nothing to close.
    Descripteur e(ouvrir(d.filePath("f")));
    const int fd = e.fd();
    EXPECT_EQ(e.fermer(), 0);
    EXPECT_EQ(e.fd(), -1);
    EXPECT_FALSE(ouvert(fd));
    EXPECT_EQ(e.fermer(), 0);
}
