// The transfer engine against real servers on loopback.

#include "dossiers.h"
#include "impression.h"
#include "serveurs.h"
#include "platform/transfertcurl.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include <sys/stat.h>

using namespace velorine;
using namespace velorine::test;

namespace {

class PuitsMemoire : public Puits {
public:
    void ecrire(const char* octets, std::size_t nombre) override
    {
        contenu.append(octets, static_cast<qsizetype>(nombre));
        ++appels;
    }
    QByteArray contenu;
    int appels = 0;
};

// Accepts nothing: a full disk.
class PuitsPlein : public Puits {
public:
    void ecrire(const char*, std::size_t) override { throw Echec("disque plein"); }
};

// What the pattern of the HTTP server's generated bodies holds.
QByteArray motif(qsizetype n)
{
    QByteArray b(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        b[i] = static_cast<char>(i % 256);
    return b;
}

class Moteur : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dossier.isValid());
        contenu = QByteArray("Lecon 3, mise a jour\n").repeated(1000);
        ecrirefichier(dossier.filePath(QStringLiteral("a.bin")), contenu);
    }

    // The fetch, with the reason of its failure ("" for success).
    QString fetch(const QString& adresse, Puits& puits)
    {
        try {
            transfert.ouvrirurl(adresse, provenance, puits, suivi);
            return QString();
        } catch (const EchecPuits& e) {
            return QStringLiteral("puits: ") + QString::fromUtf8(e.what());
        } catch (const Echec& e) {
            return QString::fromUtf8(e.what());
        }
    }

    QTemporaryDir dossier;
    QByteArray contenu;
    TransfertCurl transfert;
    // Where the fetched addresses come from: a downloaded list, unless a
    // test says the product's settings.
    Provenance provenance = Provenance::Liste;
    std::vector<int> etats;
    long long recus = -2;
    long long total = -2;
    int progressions = 0;
    // Called on each progress too, when set.
    std::function<void(long long recus, long long total)> surprogression;

    // Records what the engine tells of each fetch.
    struct Suivi : SuiviTransfert {
        Moteur& m;
        explicit Suivi(Moteur& moteur) : m(moteur) {}
        void etatchange(EtatTransfert e) override { m.etats.push_back(static_cast<int>(e)); }
        void progression(long long r, long long t) override
        {
            m.recus = r;
            m.total = t;
            ++m.progressions;
            if (m.surprogression)
                m.surprogression(r, t);
        }
    } suivi{*this};
};

const std::vector<int> etatscomplets{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};

TEST_F(Moteur, HttpLivreLeCorpsEtChaqueEtatDansLOrdre)
{
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret()) << qPrintable(serveur.erreur());
    PuitsMemoire puits;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/a.bin")), puits), QString());
    EXPECT_EQ(puits.contenu, contenu);
    EXPECT_EQ(etats, etatscomplets);
    EXPECT_GE(progressions, 1);
    EXPECT_EQ(recus, contenu.size());
    EXPECT_EQ(total, contenu.size());
}

TEST_F(Moteur, UnGrandCorpsArriveParMorceauxAvecSaProgression)
{
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    PuitsMemoire puits;
    const qsizetype taille = 8 * 1024 * 1024 + 17;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/gros/%1").arg(taille)), puits), QString());
    EXPECT_EQ(puits.contenu, motif(taille));
    EXPECT_GT(puits.appels, 1);
    EXPECT_EQ(recus, taille);
    EXPECT_EQ(total, taille);
}

TEST_F(Moteur, UnCorpsDeTailleInconnueDonneUnTotalInconnu)
{
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    PuitsMemoire puits;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/sanslongueur/5000")), puits), QString());
    EXPECT_EQ(puits.contenu, motif(5000));
    EXPECT_EQ(recus, 5000);
    EXPECT_EQ(total, -1);
    EXPECT_EQ(etats.back(), 12);
}

TEST_F(Moteur, LesEspacesDUneAdresseSontEchappes)
{
    ecrirefichier(dossier.filePath(QStringLiteral("le fichier.bin")), "avec espace");
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    PuitsMemoire puits;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/le fichier.bin")), puits), QString());
    EXPECT_EQ(puits.contenu, QByteArray("avec espace"));
    EXPECT_EQ(serveur.journal(), QStringList{"GET /le%20fichier.bin"});
}

TEST_F(Moteur, LesRedirectionsSontSuivies)
{
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    PuitsMemoire puits;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/redirige?vers=/a.bin")), puits), QString());
    EXPECT_EQ(puits.contenu, contenu);
    EXPECT_EQ(serveur.journal(), (QStringList{"GET /redirige?vers=/a.bin", "GET /a.bin"}));
    EXPECT_EQ(etats, etatscomplets);
}

TEST_F(Moteur, LesAdressesFtpEtFileSontTelechargees)
{
    ServeurFtp ftp(dossier.path());
    ASSERT_TRUE(ftp.pret()) << qPrintable(ftp.erreur());
    PuitsMemoire parftp;
    EXPECT_EQ(fetch(ftp.url(QStringLiteral("/a.bin")), parftp), QString());
    EXPECT_EQ(parftp.contenu, contenu);
    EXPECT_EQ(etats.front(), 1);
    EXPECT_EQ(etats.back(), 12);
    EXPECT_TRUE(std::is_sorted(etats.begin(), etats.end()));

    etats.clear();
    PuitsMemoire parfichier;
    provenance = Provenance::Reglages;
    const QString url = QUrl::fromLocalFile(dossier.filePath(QStringLiteral("a.bin"))).toString();
    EXPECT_EQ(fetch(url, parfichier), QString());
    EXPECT_EQ(parfichier.contenu, contenu);
    EXPECT_EQ(etats.back(), 12);
}

// Every failure ends in state 11 and an exception; an error page never
// reaches the sink.
TEST_F(Moteur, LesEchecsFinissentALEtatOnzeEtParUneException)
{
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    ServeurFtp ftp(dossier.path());
    ASSERT_TRUE(ftp.pret());
    struct Cas {
        QString adresse;
        bool riendanslepuits;
    };
    const std::vector<Cas> cas{
        {serveur.url(QStringLiteral("/absent.bin")), true},          // 404
        {serveur.url(QStringLiteral("/erreur/403")), true},
        {serveur.url(QStringLiteral("/erreur/500")), true},
        {serveur.url(QStringLiteral("/erreur/302")), true},          // a redirect without a destination
        {serveur.url(QStringLiteral("/erreur/300")), true},
        {serveur.url(QStringLiteral("/erreur/304")), true},
        {serveur.url(QStringLiteral("/redirige?vers=/absent.bin")), true},
        {serveur.url(QStringLiteral("/boucle")), true},              // endless redirects
        {serveur.url(QStringLiteral("/court/1000/5000")), false},    // shorter than announced
        {serveur.url(QStringLiteral("/coupe/1000/5000")), false},    // connection reset
        {serveur.url(QStringLiteral("/redirige?vers=file:///etc/hostname")), true},
        {ftp.url(QStringLiteral("/absent.bin")), true},
        {QUrl::fromLocalFile(dossier.filePath(QStringLiteral("absent.bin"))).toString(), true},
        {QStringLiteral("http://127.0.0.1:1/a.bin"), true},          // connection refused
        {QString(), true},                                           // no address
        {QStringLiteral("gopher://127.0.0.1/a"), true},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.adresse.toStdString());
        etats.clear();
        PuitsMemoire puits;
        const QString raison = fetch(c.adresse, puits);
        EXPECT_FALSE(raison.isEmpty());
        EXPECT_FALSE(raison.startsWith(u"puits"));
        ASSERT_FALSE(etats.empty());
        EXPECT_EQ(etats.back(), 11);
        if (c.riendanslepuits) {
            EXPECT_TRUE(puits.contenu.isEmpty());
        }
    }
}

// A body longer than announced never goes past its announced length: libcurl
// stops reading there, so an endless body cannot fill the disk.
TEST_F(Moteur, UnCorpsPlusLongQuAnnonceSArreteASaLongueur)
{
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    PuitsMemoire puits;
    fetch(serveur.url(QStringLiteral("/long/6000000/5000")), puits);
    EXPECT_LE(puits.contenu.size(), 5000);
}

// Blanks around an address are dropped, as browsers drop them; a blank
// inside still stands for %20.
TEST_F(Moteur, LesBlancsAutourDUneAdresseSontOtes)
{
    ecrirefichier(dossier.filePath(QStringLiteral("le fichier.bin")), "avec espace");
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    for (const QString& adresse : {QStringLiteral(" ") + serveur.url(QStringLiteral("/a.bin")) + QStringLiteral("  "),
                                   QStringLiteral("\t") + serveur.url(QStringLiteral("/le fichier.bin")) + QStringLiteral(" \r\n")}) {
        SCOPED_TRACE(adresse.toStdString());
        PuitsMemoire puits;
        EXPECT_EQ(fetch(adresse, puits), QString());
        EXPECT_FALSE(puits.contenu.isEmpty());
    }
    EXPECT_EQ(serveur.journal(), (QStringList{"GET /a.bin", "GET /le%20fichier.bin"}));
}

// A local file is read only when the caller allows it (the address the
// administrator wrote), and only a regular file: a FIFO would block the open
// for ever, a device never ends.
TEST_F(Moteur, SeulsLesFichiersLocauxPermisEtOrdinairesSontLus)
{
    const QString fichier = QUrl::fromLocalFile(dossier.filePath(QStringLiteral("a.bin"))).toString();
    PuitsMemoire refuse;
    EXPECT_FALSE(fetch(fichier, refuse).isEmpty());
    EXPECT_TRUE(refuse.contenu.isEmpty());
    EXPECT_EQ(etats.back(), 11);
    PuitsMemoire majuscules;
    EXPECT_FALSE(fetch(QStringLiteral("FILE://") + dossier.filePath(QStringLiteral("a.bin")), majuscules).isEmpty());
    EXPECT_TRUE(majuscules.contenu.isEmpty());

    provenance = Provenance::Reglages;
    const QString fifo = dossier.filePath(QStringLiteral("tube"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& adresse : {QUrl::fromLocalFile(fifo).toString(), QStringLiteral("file:///dev/zero"),
                                   QUrl::fromLocalFile(dossier.path()).toString()}) {
        SCOPED_TRACE(adresse.toStdString());
        etats.clear();
        PuitsMemoire puits;
        EXPECT_TRUE(fetch(adresse, puits).startsWith(u"pas un fichier ordinaire"));
        EXPECT_TRUE(puits.contenu.isEmpty());
        EXPECT_EQ(etats, std::vector<int>{11});
    }
    PuitsMemoire permis;
    EXPECT_EQ(fetch(QStringLiteral(" ") + fichier, permis), QString());
    EXPECT_EQ(permis.contenu, contenu);
}

// A certificate of the test's own authority, for a TLS server on loopback.
bool certificat(const QString& dossier, QString& cert, QString& cle)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return false;
    cert = dossier + QStringLiteral("/cert.pem");
    cle = dossier + QStringLiteral("/cle.pem");
    QProcess req;
    req.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cle, "-out", cert,
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    return req.waitForFinished(60000) && req.exitCode() == 0;
}

// An https address may redirect to https, never to plain http or ftp: the
// list would then travel in the clear.
TEST_F(Moteur, HttpsNeRedirigeJamaisVersHttpEnClair)
{
    QString cert, cle;
    if (!certificat(dossier.path(), cert, cle))
        GTEST_SKIP() << "openssl is not installed";
    ServeurLocal tls(QStringLiteral("serveur_http.py"), {"--dossier", dossier.path(), "--tls", cert, cle});
    ASSERT_TRUE(tls.pret()) << qPrintable(tls.erreur());
    ServeurHttp clair(dossier.path());
    ASSERT_TRUE(clair.pret());
    ServeurFtp ftp(dossier.path());
    ASSERT_TRUE(ftp.pret());
    ::setenv("CURL_CA_BUNDLE", QFile::encodeName(cert).constData(), 1);
    struct Remise {
        ~Remise() { ::unsetenv("CURL_CA_BUNDLE"); }
    } remise;

    PuitsMemoire sur;
    EXPECT_EQ(fetch(tls.url(QStringLiteral("https"), QStringLiteral("/redirige?vers=/a.bin")), sur), QString());
    EXPECT_EQ(sur.contenu, contenu);

    for (const QString& vers : {clair.url(QStringLiteral("/a.bin")), ftp.url(QStringLiteral("/a.bin"))}) {
        SCOPED_TRACE(vers.toStdString());
        etats.clear();
        PuitsMemoire puits;
        EXPECT_FALSE(fetch(tls.url(QStringLiteral("https"), QStringLiteral("/redirige?vers=") + vers), puits).isEmpty());
        EXPECT_TRUE(puits.contenu.isEmpty());
        EXPECT_EQ(etats.back(), 11);
    }
    EXPECT_TRUE(clair.journal().isEmpty());
}

TEST_F(Moteur, HttpsAvecUnCertificatAutosigneEstRefuse)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    const QString cert = dossier.filePath(QStringLiteral("cert.pem"));
    const QString cle = dossier.filePath(QStringLiteral("cle.pem"));
    QProcess req;
    req.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cle, "-out", cert,
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(req.waitForFinished(60000));
    ASSERT_EQ(req.exitCode(), 0) << req.readAllStandardError().toStdString();

    ServeurLocal serveur(QStringLiteral("serveur_http.py"),
                         {"--dossier", dossier.path(), "--tls", cert, cle});
    ASSERT_TRUE(serveur.pret()) << qPrintable(serveur.erreur());
    PuitsMemoire puits;
    const QString raison = fetch(serveur.url(QStringLiteral("https"), QStringLiteral("/a.bin")), puits);
    EXPECT_TRUE(raison.contains(u"certificate", Qt::CaseInsensitive)) << raison.toStdString();
    EXPECT_TRUE(puits.contenu.isEmpty());
    EXPECT_EQ(etats.back(), 11);
}

TEST_F(Moteur, UnPuitsQuiEchoueArreteLeTransfertEnEchecDuPuits)
{
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    PuitsPlein puits;
    const QString raison = fetch(serveur.url(QStringLiteral("/gros/200000000")), puits);
    EXPECT_EQ(raison, QStringLiteral("puits: disque plein"));
    // The transfer itself went well: the status line stays on the data
    // arriving, not on a communication error.
    EXPECT_EQ(etats, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The connection is closed at once, not drained.
    EXPECT_TRUE(serveur.attendre(QStringLiteral("FERME /gros/200000000")));
}

// "Annuler" is clicked while the body arrives: the click is an event handled
// during the fetch, the fetch ends at once and the server sees the
// connection closed.
TEST_F(Moteur, AnnulerDepuisLaBoucleInterromptLeTransfert)
{
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    bool clique = false;
    surprogression = [&](long long r, long long) {
        if (r > 0 && !clique) {
            clique = true;
            QTimer::singleShot(0, [&] { transfert.annuler(); });
        }
    };
    PuitsMemoire puits;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/bloque/1000")), puits), QStringLiteral("annulé"));
    EXPECT_TRUE(clique);
    EXPECT_EQ(puits.contenu, motif(1000));
    EXPECT_TRUE(serveur.attendre(QStringLiteral("FERME /bloque/1000")));
    // No state is told after the cancel.
    EXPECT_EQ(etats.back(), 8);

    // The engine is ready for the next fetch.
    etats.clear();
    PuitsMemoire suivant;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/a.bin")), suivant), QString());
    EXPECT_EQ(suivant.contenu, contenu);
    EXPECT_EQ(etats, etatscomplets);
}

TEST_F(Moteur, AnnulerSansTransfertEnCoursNeFaitRien)
{
    transfert.annuler();
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    PuitsMemoire puits;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/a.bin")), puits), QString());
}

TEST_F(Moteur, UnTransfertLancePendantUnAutreEstRefuse)
{
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    QString interne = QStringLiteral("pas lancé");
    bool lance = false;
    surprogression = [&](long long, long long) {
        if (!lance) {
            lance = true;
            QTimer::singleShot(0, [&] {
                PuitsMemoire autre;
                interne = fetch(serveur.url(QStringLiteral("/a.bin")), autre);
                transfert.annuler();
            });
        }
    };
    PuitsMemoire puits;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/bloque/10")), puits), QStringLiteral("annulé"));
    EXPECT_EQ(interne, QStringLiteral("un transfert est déjà en cours"));
}

// The time-out counts time without progress: a server that stops sending
// fails the fetch, and so does one that never answers.
TEST_F(Moteur, UnTransfertBloqueEchoueApresLeDelaiSansProgres)
{
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    transfert.definirdelai(2);
    EXPECT_EQ(transfert.delai(), 2);
    PuitsMemoire puits;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/bloque/1000")), puits), QStringLiteral("aucun progrès depuis 2 s"));
    EXPECT_EQ(etats.back(), 11);
    EXPECT_TRUE(serveur.attendre(QStringLiteral("FERME /bloque/1000")));

    etats.clear();
    transfert.definirdelai(1);
    PuitsMemoire muet;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/muet")), muet), QStringLiteral("aucun progrès depuis 1 s"));
    EXPECT_EQ(etats.back(), 11);
}

class Mandataire : public Moteur {
protected:
    void TearDown() override
    {
        ::unsetenv("http_proxy");
        ::unsetenv("no_proxy");
    }
};

// The proxy of http_proxy is used, with the scheme it asks for.
TEST_F(Mandataire, LeMandataireDeLEnvironnementEstUtiliseAvecSesIdentifiants)
{
    ServeurHttp mandataire(dossier.path(), {"--proxy-auth", "eleve:secret"});
    ASSERT_TRUE(mandataire.pret());
    ::setenv("http_proxy", qPrintable(QStringLiteral("http://eleve:secret@127.0.0.1:%1").arg(mandataire.port())), 1);
    PuitsMemoire puits;
    EXPECT_EQ(fetch(QStringLiteral("http://velorine.invalid/a.bin"), puits), QString());
    EXPECT_EQ(puits.contenu, contenu);
    EXPECT_EQ(mandataire.journal(),
              (QStringList{"PROXY407 http://velorine.invalid/a.bin", "PROXY http://velorine.invalid/a.bin"}));
}

TEST_F(Mandataire, NoProxyContourneLeMandataire)
{
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    ::setenv("no_proxy", "127.0.0.1", 1);
    PuitsMemoire puits;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/a.bin")), puits), QString());
    EXPECT_EQ(puits.contenu, contenu);
}

} // namespace
