/*
 * Tests the proof of origin of an update list: signatures made by the minisign tool are checked by
 * verifiersignature against a key read by lirecle, manifests are parsed by Manifeste::lire, files
 * are hashed by sha256fd and compared by verifierfichier, and the trusted comment is parsed by
 * lireengagement. The Preuve fixture makes two key pairs in a temporary folder before each test
 * and skips the test when minisign is absent; its signer writes a content to disk and returns the
 * .minisig text minisign made for it. The refusal tests run tables of cases through raisondelechec
 * and require the Echec reason to contain a given fragment.
 */
#include "echecs.h"
#include "dossiers.h"
#include "processus.h"
#include "base/echec.h"
#include "records/preuve.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

using namespace velorine;
using namespace velorine::test;

namespace {

// True when minisign is on the PATH; SetUp skips every Preuve test otherwise.
bool aminisign()
{
    return !QStandardPaths::findExecutable("minisign").isEmpty();
}

// minisign 0.11 signs the BLAKE2b hash by default; -l keeps the legacy
// signature of the message itself, where the version has it.
bool aancienformat()
{
    // The help text, with both outputs merged by executer, mentions "-l " only when this minisign
    // offers the legacy format.
    QString aide;
    executer("minisign", {"-h"}, &aide);
    return aide.contains("-l ");
}

// Reads exactly 32 bytes, the size of a SHA-256 digest, and gives 64 lowercase hex digits, the
// same form as sha256() below.
QString hex(const Empreinte& e)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(e.data()), 32).toHex());
}

QByteArray sha256(const QByteArray& contenu)
{
    // Hex text rather than raw bytes, so it can be pasted straight into a manifest line and
    // compared with hex(...).toLatin1().
    return QCryptographicHash::hash(contenu, QCryptographicHash::Sha256).toHex();
}

// A manifest proved as the update run proves one: its signature checked
// over its content with cle, then read. Throws Echec.
Manifeste prouver(const ClePublique& cle, const QByteArray& manifeste, const QByteArray& signature)
{
    // The signature is checked before the content is parsed, so a manifest whose signature fails
    // is never read.
    verifiersignature(cle, manifeste, signature);
    return Manifeste::lire(manifeste);
}

// Two key pairs made by minisign, and signatures made with them.
class Preuve : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!aminisign())
            GTEST_SKIP() << "minisign absent (paquet Debian minisign) : signatures impossibles à produire";
        for (const char* nom : {"a", "b"}) {
            // -W makes a key with no password, so signing later needs no input; the keys land as
            // a.pub/a.key and b.pub/b.key in d.
            ASSERT_EQ(executer("minisign", {"-G", "-W", "-p", chemin(nom) + ".pub", "-s", chemin(nom) + ".key"}), 0);
        }
        cleA = lirefichier(chemin("a") + ".pub");
        cleB = lirefichier(chemin("b") + ".pub");
        // Lines of 64 hex digits, two spaces, then a name; each digest repeats one digit, so
        // empreinte("PROG.EXE") reads back as 64 '1's.
        manifeste = "0000000000000000000000000000000000000000000000000000000000000000  LISTE.MAJ\n"
                    "1111111111111111111111111111111111111111111111111111111111111111  PROG.EXE\n";
    }

    QString chemin(const QString& nom) const { return d.filePath(nom); }

    // Signs contenu with the key nom ("a" or "b"); returns the signature file.
    QByteArray signer(const QString& nom, const QByteArray& contenu, bool ancien = false,
                      const QString& commentaire = "niveau 7")
    {
        const QString message = chemin("message");
        ecrirefichier(message, contenu);
        // One message file serves every signature; removing the old .minisig keeps a failed
        // signing from returning the previous signature.
        QFile::remove(message + ".minisig");
        // -t sets the trusted comment, which verifiersignature hands back once the signature
        // holds.
        QStringList args{"-S", "-s", chemin(nom) + ".key", "-m", message, "-t", commentaire};
        if (ancien)
            args << "-l";
        QString sortie;
        // EXPECT rather than ASSERT because the function returns a value; minisign's output is
        // shown on failure.
        EXPECT_EQ(executer("minisign", args, &sortie), 0) << sortie.toStdString();
        return lirefichier(message + ".minisig");
    }

    QTemporaryDir d;
    QByteArray cleA, cleB, manifeste;
};

TEST_F(Preuve, UneBonneSignaturePasseEnModePrehacheEtAncien)
{
    for (const bool ancien : {false, true}) {
        if (ancien && !aancienformat()) {
            std::printf("minisign sans -l : format ancien non essayé\n");
            continue;
        }
        SCOPED_TRACE(ancien ? "ancien (-l)" : "préhaché");
        const QByteArray sig = signer("a", manifeste, ancien, "Velorine niveau 7");
        // The second line's first two bytes name the algorithm.
        EXPECT_EQ(QByteArray::fromBase64(sig.split('\n').value(1)).left(2), QByteArray(ancien ? "Ed" : "ED"));
        const ClePublique cle = lirecle(cleA);
        EXPECT_EQ(verifiersignature(cle, manifeste, sig), QString("Velorine niveau 7"));
        const Manifeste m = prouver(cle, manifeste, sig);
        EXPECT_EQ(m.taille(), 2);
        EXPECT_EQ(hex(m.empreinte("PROG.EXE")), QString(64, u'1'));
    }
}

TEST_F(Preuve, ToutEcartArreteLaVerification)
{
    // Three signatures: the good one, one of a slightly different content whose global signature
    // line is borrowed below, and one made with key b.
    const QByteArray bonne = signer("a", manifeste);
    const QByteArray autre = signer("a", manifeste + "\n");
    const QByteArray parB = signer("b", manifeste);

    // The line i (from 0) of a file.
    const auto ligne = [](const QByteArray& fichier, int i) { return fichier.split('\n').value(i); };
    // Splitting keeps the empty element after a final newline, so joining gives back the file's
    // trailing newline.
    const auto remplacer = [](QByteArray fichier, int i, const QByteArray& par) {
        QList<QByteArray> l = fichier.split('\n');
        l[i] = par;
        return l.join('\n');
    };
    QByteArray base64abime = ligne(bonne, 1);
    // '!' is outside the base64 alphabet.
    base64abime[10] = '!';
    QByteArray base64court = ligne(bonne, 1);
    // Four base64 characters are three bytes, so the line still decodes but comes out short, which
    // must be refused for its length.
    base64court.chop(4);
    QByteArray cleabimee = ligne(cleA, 1);
    // Swapping A and B always changes the character and keeps the line valid base64, so only the
    // key's value is wrong.
    cleabimee[5] = cleabimee[5] == 'A' ? 'B' : 'A';

    struct Cas {
        const char* nom;
        QByteArray cle, message, signature;
        const char* raison;
    };
    const QByteArray m = manifeste;
    // A .minisig has four lines: untrusted comment, signature, trusted comment, global signature
    // over the signature and the trusted comment.
    const Cas cas[] = {
        {"manifeste changé", cleA, QByteArray(m).replace("1111", "1112"), bonne, "ne correspond pas au contenu signé"},
        {"manifeste allongé", cleA, m + "\n", bonne, "ne correspond pas au contenu signé"},
        {"commentaire de confiance changé", cleA, m, remplacer(bonne, 2, "trusted comment: niveau 8"),
         "signature globale"},
        {"signature globale d'une autre signature", cleA, m, remplacer(bonne, 3, ligne(autre, 3)), "signature globale"},
        {"signée par une autre clé", cleA, m, parB, "autre clé"},
        {"clé d'une autre paire", cleB, m, bonne, "autre clé"},
        {"base64 abîmé", cleA, m, remplacer(bonne, 1, base64abime), "base64 invalide"},
        {"base64 suivi d'une espace", cleA, m, remplacer(bonne, 1, ligne(bonne, 1) + " "), "base64 invalide"},
        {"base64 trop court", cleA, m, remplacer(bonne, 1, base64court), "longueur"},
        {"signature tronquée", cleA, m, bonne.left(bonne.size() / 2), "quatre lignes"},
        {"signature vide", cleA, m, "", "quatre lignes"},
        {"signature sans commentaire de confiance", cleA, m, remplacer(bonne, 2, "comment: niveau 7"), "quatre lignes"},
        {"signature géante", cleA, m,
         "untrusted comment: " + QByteArray(8192, 'x') + "\n" + bonne.mid(bonne.indexOf('\n') + 1), "trop long"},
        {"clé tronquée", cleA.left(cleA.size() - 10), m, bonne, "clé publique"},
        {"clé sans commentaire", ligne(cleA, 1), m, bonne, "clé publique"},
        {"clé abîmée", remplacer(cleA, 1, cleabimee), m, bonne, ""},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const std::string r = raisondelechec([&] { prouver(lirecle(c.cle), c.message, c.signature); });
        // find("") always succeeds, so for "clé abîmée", whose expected reason is empty, this line
        // alone proves that lirecle or the check threw.
        EXPECT_FALSE(r.empty());
        EXPECT_NE(r.find(c.raison), std::string::npos) << r;
    }
}

TEST(Manifeste, LignesRefusees)
{
    const QByteArray h(64, 'a');
    struct Cas {
        const char* nom;
        QByteArray contenu;
        const char* raison;
    };
    // In "même nom deux fois" the second line uses one space and a '*', backslashes and lowercase,
    // yet still names the first file; "trop long" must be refused for its size even though every
    // line is empty.
    const Cas cas[] = {
        {"empreinte non hexadécimale", QByteArray(63, 'a') + "g  PROG.EXE\n", "non hexadécimale"},
        {"empreinte courte", QByteArray(62, 'a') + "  PROG.EXE\n", "attendu"},
        {"une seule espace", h + " PROG.EXE\n", "attendu"},
        {"sans nom", h + "  \n", "attendu"},
        {"nom fait de séparateurs", h + "  \\/./\n", "nom vide"},
        {"ligne vide au milieu", h + "  A\n\n" + h + "  B\n", "ligne 2"},
        {"même nom deux fois", h + "  DONNEES/LECON.DAT\n" + h + " *donnees\\lecon.dat\n", "déjà donné"},
        {"caractère de contrôle", h + "  PROG\x01.EXE\n", "refusé"},
        {"lecteur", h + "  C:PROG.EXE\n", "refusé"},
        {"octet nul", h + "  PROG" + QByteArray(1, '\0') + ".EXE\n", "octet nul"},
        {"UTF-8 invalide", h + "  PROG\xff.EXE\n", "UTF-8"},
        {"trop long", QByteArray(taillemaxmanifeste + 1, '\n'), "trop long"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const std::string r = raisondelechec([&] { Manifeste::lire(c.contenu); });
        EXPECT_NE(r.find(c.raison), std::string::npos) << r;
    }
}

TEST(Manifeste, NomsSansEgardALaCasseNiAuSeparateur)
{
    // CRLF endings, a '*' before a name, no final newline and non-ASCII names are all accepted.
    const QByteArray contenu = QByteArray(64, 'a') + "  DONNEES/lecon.dat\r\n" + QByteArray(64, 'B') + " *Prog.exe\n"
                               + QByteArray(64, 'c') + "  Élève/Carré.txt";
    const Manifeste m = Manifeste::lire(contenu);
    EXPECT_EQ(m.taille(), 3);
    // Backslashes, lowercase, a "." segment and a leading separator all reach the same entry.
    for (const char* nom : {"DONNEES\\LECON.DAT", "donnees/lecon.dat", "Donnees\\.\\Lecon.dat", "\\DONNEES\\LECON.DAT"})
        EXPECT_EQ(hex(m.empreinte(nom)), QString(64, u'a')) << nom;
    EXPECT_EQ(hex(m.empreinte("PROG.EXE")), QString(64, u'b'));
    // Case is folded for accented letters too: Élève matches ÉLÈVE.
    EXPECT_EQ(hex(m.empreinte(QString::fromUtf8("ÉLÈVE\\CARRÉ.TXT"))), QString(64, u'c'));
    // Neither a prefix of a name, nor the file without its folder, nor the folder alone, nor a
    // name absent from the manifest is found.
    for (const char* nom : {"DONNEES\\LECON.DA", "LECON.DAT", "DONNEES", "LISTE.MAJ"}) {
        EXPECT_FALSE(m.contient(nom)) << nom;
        EXPECT_NE(raisondelechec([&] { m.empreinte(nom); }).find("ne nomme pas"), std::string::npos) << nom;
    }
}

TEST(Empreinte, FichierCompareAuManifeste)
{
    QTemporaryDir d;
    // Larger than one read block, and not a multiple of it.
    QByteArray contenu;
    for (int i = 0; i < 200000; ++i)
        contenu += char(i * 7 + i / 300);
    ecrirefichier(d.filePath("lecon.dat"), contenu);
    const Manifeste m = Manifeste::lire(sha256(contenu) + "  DONNEES/LECON.DAT\n" + sha256("autre") + "  PROG.EXE\n");

    const int fd = ::open(QFile::encodeName(d.filePath("lecon.dat")).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // sha256fd is checked against Qt's digest of the same bytes.
    EXPECT_EQ(hex(sha256fd(fd)).toLatin1(), sha256(contenu));
    // The descriptor is now at its end: the check reads it again from its start.
    EXPECT_NO_THROW(verifierfichier(m, "donnees\\lecon.dat", fd));
    // The manifest gives PROG.EXE the digest of "autre", so the same file's content does not match
    // it.
    EXPECT_NE(raisondelechec([&] { verifierfichier(m, "PROG.EXE", fd); }).find("ne correspond pas"), std::string::npos);
    // An unknown name is refused with the manifest's own reason rather than a digest mismatch.
    EXPECT_NE(raisondelechec([&] { verifierfichier(m, "AUTRE.DAT", fd); }).find("ne nomme pas"), std::string::npos);
    ::close(fd);

    // One byte changed.
    contenu[123456] = char(contenu[123456] ^ 1);
    // Rewritten on disk and reopened, so the check reads the changed byte.
    ecrirefichier(d.filePath("lecon.dat"), contenu);
    const int fd2 = ::open(QFile::encodeName(d.filePath("lecon.dat")).constData(), O_RDONLY);
    ASSERT_GE(fd2, 0);
    EXPECT_NE(raisondelechec([&] { verifierfichier(m, "DONNEES\\LECON.DAT", fd2); }).find("ne correspond pas"),
              std::string::npos);
    ::close(fd2);

    // A descriptor that cannot be read.
    EXPECT_NE(raisondelechec([&] { sha256fd(-1); }).find("lecture impossible"), std::string::npos);
}

// The publisher's script, end to end: its manifest and signature verify with
// the library, every file of the list is found under its Windows name.
TEST_F(Preuve, SignerListeDeBoutEnBout)
{
    const QString dossier = chemin("publication");
    // The folder on disk is "Donnees" and the file is lowercase, while the list names
    // DONNEES\LECON.DAT.
    QDir(d.path()).mkpath("publication/Donnees");
    const QByteArray prog = "programme v2";
    const QByteArray lecon = "leçon";
    ecrirefichier(dossier + "/PROG.EXE", prog);
    ecrirefichier(dossier + "/Donnees/lecon.dat", lecon);
    // Records are the marker, then groups of three (number, address, name); the test expects three
    // entries, so prog.exe, differing only in case, adds none and nothing after the empty record
    // is listed.
    const QByteArray liste =
        fichierenregistrements({"MAJQZ7INTERNET", "1", "http://h/PROG.EXE", "PROG.EXE", "2", "http://h/lecon.dat",
                                "DONNEES\\LECON.DAT", "3", "http://h/PROG.EXE", "prog.exe", ""})
        + fichierenregistrements({"ignoré après la fin"});
    ecrirefichier(dossier + "/LISTE.MAJ", liste);

    const QString script = QStringLiteral(VELORINE_SCRIPTS "/signer-liste");
    QString sortie;
    // The script stamps the version as a Unix time taken while it runs, bounded here by avant and
    // the time after it ends.
    const long long avant = QDateTime::currentSecsSinceEpoch();
    ASSERT_EQ(executer("python3", {script, "--canal", "beta", "--jours", "10", dossier, chemin("a.key")}, &sortie), 0)
        << sortie.toStdString();

    const QByteArray texte = lirefichier(dossier + "/LISTE.MAJ.sha256");
    const QByteArray sig = lirefichier(dossier + "/LISTE.MAJ.sha256.minisig");
    // The trusted comment says what the signature is for.
    const Engagement e = lireengagement(verifiersignature(lirecle(cleA), texte, sig));
    EXPECT_EQ(e.produit, QStringLiteral("velorine"));
    EXPECT_EQ(e.canal, QStringLiteral("beta"));
    EXPECT_GE(e.version, avant);
    EXPECT_LE(e.version, QDateTime::currentSecsSinceEpoch());
    // The expiry is the UTC date of the version plus the ten days given by --jours.
    EXPECT_EQ(e.expire, QDateTime::fromSecsSinceEpoch(e.version, Qt::UTC).date().addDays(10));
    const Manifeste m = prouver(lirecle(cleA), texte, sig);
    EXPECT_EQ(m.taille(), 3);
    // The manifest also covers LISTE.MAJ itself.
    EXPECT_EQ(hex(m.empreinte("LISTE.MAJ")).toLatin1(), sha256(liste));
    EXPECT_EQ(hex(m.empreinte("prog.exe")).toLatin1(), sha256(prog));
    EXPECT_EQ(hex(m.empreinte("DONNEES\\LECON.DAT")).toLatin1(), sha256(lecon));
    EXPECT_NE(raisondelechec([&] { prouver(lirecle(cleB), texte, sig); }).find("autre clé"), std::string::npos);

    // Lists the script refuses: nothing is written or signed.
    struct Refus {
        QStringList liste;
        const char* raison;
    };
    const Refus refus[] = {
        {{"MAJQZ7INTERNET", "4", "http://h/X", "ABSENT.DAT"}, "ABSENT.DAT : introuvable"},
        {{"MAJQZ7INTERNET", "4", "http://h/X", "liste.maj"}, "réservé à la liste"},
        {{"MAJQZ7INTERNET", "4", "http://h/X", "..\\PROG.EXE"}, "nom refusé"},
        {{"MAJQZ7INTERNET", "4", "http://h/X"}, "groupes de trois"},
        {{"MAJQZ7INTERNE", "4", "http://h/X", "PROG.EXE"}, "MAJQZ7INTERNET attendu"},
    };
    for (const Refus& r : refus) {
        SCOPED_TRACE(r.raison);
        ecrirefichier(dossier + "/LISTE.MAJ", fichierenregistrements(r.liste));
        // The outputs of the previous run are removed, so the file listing below shows only what
        // this run wrote.
        QFile::remove(dossier + "/LISTE.MAJ.sha256");
        QFile::remove(dossier + "/LISTE.MAJ.sha256.minisig");
        EXPECT_NE(executer("python3", {script, dossier, chemin("a.key")}, &sortie), 0);
        EXPECT_TRUE(sortie.contains(QString::fromUtf8(r.raison))) << sortie.toStdString();
        // Only the two plain files remain: no manifest or signature was left; Donnees is a folder
        // and entryList(QDir::Files) leaves it out.
        EXPECT_EQ(QDir(dossier).entryList(QDir::Files), QStringList({"LISTE.MAJ", "PROG.EXE"}));
    }
}

} // namespace

// The trusted comment's fields: the four known ones, blank-separated, in any
// order, others ignored; each refusal names what to do.
TEST(Engagement, ChampsDuCommentaireDeConfiance)
{
    // Leading blanks and a tab separate fields; canal, absent, defaults to "principal", and the
    // unknown field autre is skipped.
    const Engagement e =
        lireengagement(QStringLiteral("  expire=2027-01-31\tversion=1767225600 autre=x produit=velorine"));
    EXPECT_EQ(e.produit, QStringLiteral("velorine"));
    EXPECT_EQ(e.canal, QStringLiteral("principal"));
    EXPECT_EQ(e.version, 1767225600);
    EXPECT_EQ(e.expire, QDate(2027, 1, 31));
    // Refused: minisign's own default trusted comment, a missing version or expiry, an empty
    // product, a negative or 19-digit version, dates not written YYYY-MM-DD or with month 13, a
    // channel holding '/', and a field given twice.
    for (const char* mauvais :
         {"timestamp:1700000000\tfile:LISTE.MAJ.sha256\thashed", "produit=velorine version=1",
          "produit=velorine expire=2027-01-31", "produit= version=1 expire=2027-01-31",
          "produit=velorine version=-1 expire=2027-01-31",
          "produit=velorine version=1234567890123456789 expire=2027-01-31",
          "produit=velorine version=1 expire=31/01/2027", "produit=velorine version=1 expire=2027-13-01",
          "produit=velorine version=1 expire=2027-1-31", "produit=velorine canal=a/b version=1 expire=2027-01-31",
          "produit=velorine version=1 version=2 expire=2027-01-31"}) {
        SCOPED_TRACE(mauvais);
        const std::string r = raisondelechec([&] { lireengagement(QString::fromUtf8(mauvais)); });
        // Every refusal, whatever its cause, carries the same instruction to sign again.
        EXPECT_NE(r.find("signez la liste de nouveau avec scripts/signer-liste"), std::string::npos) << r;
    }
}
