// The transfer engine against real servers on loopback.

#include "dossiers.h"
#include "impression.h"
#include "processus.h"
#include "serveurs.h"
#include "platform/transfertcurl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <algorithm>
#include <curl/curl.h>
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
    void recommencer() override { contenu.clear(); }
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
        {serveur.url(QStringLiteral("/absent.bin")), true}, // 404
        {serveur.url(QStringLiteral("/erreur/403")), true},
        {serveur.url(QStringLiteral("/erreur/500")), true},
        {serveur.url(QStringLiteral("/erreur/302")), true}, // a redirect without a destination
        {serveur.url(QStringLiteral("/erreur/300")), true},
        {serveur.url(QStringLiteral("/erreur/304")), true},
        {serveur.url(QStringLiteral("/redirige?vers=/absent.bin")), true},
        {serveur.url(QStringLiteral("/boucle")), true},           // endless redirects
        {serveur.url(QStringLiteral("/court/1000/5000")), false}, // shorter than announced
        {serveur.url(QStringLiteral("/coupe/1000/5000")), false}, // connection reset
        {serveur.url(QStringLiteral("/redirige?vers=file:///etc/hostname")), true},
        {ftp.url(QStringLiteral("/absent.bin")), true},
        {QUrl::fromLocalFile(dossier.filePath(QStringLiteral("absent.bin"))).toString(), true},
        {QStringLiteral("http://127.0.0.1:1/a.bin"), true}, // connection refused
        {QString(), true},                                  // no address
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

// A file the server says it does not have is told apart from every other
// failure (EchecAbsent): a mirror copies a publisher's proof files only when
// there are some, and never takes a failing server for one without them.
TEST_F(Moteur, UnFichierAbsentSeDistingueDesAutresEchecs)
{
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    ServeurFtp ftp(dossier.path());
    ASSERT_TRUE(ftp.pret());
    QDir(dossier.path()).mkpath(QStringLiteral("dossier"));
    const auto local = [&](const QString& nom) { return QUrl::fromLocalFile(dossier.filePath(nom)).toString(); };
    const struct {
        QString adresse;
        bool absent;
    } cas[] = {
        {serveur.url(QStringLiteral("/absent.bin")), true},
        {serveur.url(QStringLiteral("/erreur/404")), true},
        {serveur.url(QStringLiteral("/erreur/410")), true},
        {serveur.url(QStringLiteral("/redirige?vers=/absent.bin")), true},
        {ftp.url(QStringLiteral("/absent.bin")), true},
        {local(QStringLiteral("absent.bin")), true},
        {serveur.url(QStringLiteral("/erreur/403")), false},
        {serveur.url(QStringLiteral("/erreur/500")), false},
        {serveur.url(QStringLiteral("/erreur/304")), false},
        {serveur.url(QStringLiteral("/coupe/1000/5000")), false},
        {QStringLiteral("http://127.0.0.1:1/a.bin"), false},
        {local(QStringLiteral("dossier")), false},
    };
    provenance = Provenance::Reglages;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.adresse.toStdString());
        PuitsMemoire puits;
        bool absent = false;
        bool echec = false;
        try {
            transfert.ouvrirurl(c.adresse, provenance, puits, suivi);
        } catch (const EchecAbsent&) {
            absent = true;
        } catch (const Echec&) {
            echec = true;
        }
        EXPECT_EQ(absent, c.absent);
        EXPECT_EQ(echec, !c.absent);
        EXPECT_TRUE(puits.contenu.isEmpty() || !c.absent);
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
    for (const QString& adresse :
         {QStringLiteral(" ") + serveur.url(QStringLiteral("/a.bin")) + QStringLiteral("  "),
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
        EXPECT_FALSE(
            fetch(tls.url(QStringLiteral("https"), QStringLiteral("/redirige?vers=") + vers), puits).isEmpty());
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
    req.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cle, "-out", cert, "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(req.waitForFinished(60000));
    ASSERT_EQ(req.exitCode(), 0) << req.readAllStandardError().toStdString();

    ServeurLocal serveur(QStringLiteral("serveur_http.py"), {"--dossier", dossier.path(), "--tls", cert, cle});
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

// The engine keeps its connections between fetches: a server that keeps
// them open sees one connection for many fetches, and each fetch still
// passes through every state. A failed fetch's connection is not reused.
TEST_F(Moteur, LesConnexionsServentDUnTransfertALAutre)
{
    ServeurHttp serveur(dossier.path(), {"--keepalive"});
    ASSERT_TRUE(serveur.pret()) << qPrintable(serveur.erreur());
    for (int i = 0; i < 3; ++i) {
        etats.clear();
        PuitsMemoire puits;
        EXPECT_EQ(fetch(serveur.url(QStringLiteral("/a.bin")), puits), QString());
        EXPECT_EQ(puits.contenu, contenu);
        EXPECT_EQ(etats, etatscomplets);
    }
    EXPECT_EQ(serveur.journal(), (QStringList{"CONNEXION", "GET /a.bin", "GET /a.bin", "GET /a.bin"}));

    // A sink that fails: its connection is closed, the next fetch opens
    // another.
    PuitsPlein plein;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/gros/200000000")), plein), QStringLiteral("puits: disque plein"));
    EXPECT_TRUE(serveur.attendre(QStringLiteral("FERME /gros/200000000")));
    PuitsMemoire apres;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/a.bin")), apres), QString());
    EXPECT_EQ(apres.contenu, contenu);
    EXPECT_EQ(serveur.journal().count(QStringLiteral("CONNEXION")), 2);
}

// A fetch ahead runs while another fetch runs; at its turn it is taken
// over: its bytes are there, and its states and progress are told then, in
// order. Fetches ahead from a server whose fetch ahead failed stop: that
// server's files come one at a time.
TEST_F(Moteur, UnTransfertAnticipeEstReprisASonTour)
{
    ServeurHttp serveur(dossier.path(), {"--keepalive"});
    ASSERT_TRUE(serveur.pret()) << qPrintable(serveur.erreur());
    transfert.definirparallele(3);
    PuitsMemoire avance1;
    PuitsMemoire avance2;
    transfert.anticiper(serveur.url(QStringLiteral("/a.bin?1")), provenance, avance1);
    transfert.anticiper(serveur.url(QStringLiteral("/absent.bin")), provenance, avance2);
    // A first fetch that the server answers only once both fetches ahead
    // have had their answers.
    PuitsMemoire premier;
    const qsizetype taille = 1024 * 1024;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/apres/2/%1").arg(taille)), premier), QString());
    EXPECT_EQ(premier.contenu.size(), taille);

    etats.clear();
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/a.bin?1")), avance1), QString());
    EXPECT_EQ(avance1.contenu, contenu);
    EXPECT_EQ(etats, etatscomplets);
    EXPECT_EQ(recus, contenu.size());
    EXPECT_EQ(total, contenu.size());

    // The failed fetch ahead is fetched again at its turn, and fails as
    // it would have.
    etats.clear();
    EXPECT_TRUE(fetch(serveur.url(QStringLiteral("/absent.bin")), avance2).contains(u"404"));
    EXPECT_EQ(etats.back(), 11);
    EXPECT_EQ(serveur.journal().count(QStringLiteral("GET /absent.bin")), 2);

    // That server gets no more fetches ahead.
    PuitsMemoire plusdavance;
    transfert.anticiper(serveur.url(QStringLiteral("/a.bin?2")), provenance, plusdavance);
    PuitsMemoire autre;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/a.bin?3")), autre), QString());
    EXPECT_FALSE(serveur.journal().contains(QStringLiteral("GET /a.bin?2")));
    transfert.oublier();
}

// A cancel stops the fetch whose turn it is and every fetch ahead: the
// server sees each connection closed.
TEST_F(Moteur, AnnulerArreteAussiLesTransfertsAnticipes)
{
    ServeurHttp serveur(dossier.path(), {"--keepalive"});
    ASSERT_TRUE(serveur.pret());
    transfert.definirparallele(4);
    std::vector<PuitsMemoire> avance(3);
    for (PuitsMemoire& p : avance)
        transfert.anticiper(serveur.url(QStringLiteral("/bloque/1000")), provenance, p);
    bool clique = false;
    surprogression = [&](long long r, long long) {
        if (r > 0 && !clique) {
            clique = true;
            QTimer::singleShot(200, [&] { transfert.annuler(); });
        }
    };
    PuitsMemoire puits;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/bloque/1000")), puits), QStringLiteral("annulé"));
    QDeadlineTimer limite(10000);
    while (serveur.journal().count(QStringLiteral("FERME /bloque/1000")) < 4 && !limite.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(serveur.journal().count(QStringLiteral("FERME /bloque/1000")), 4);
    transfert.oublier();

    // The engine is ready for the next fetch.
    PuitsMemoire suivant;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/a.bin")), suivant), QString());
    EXPECT_EQ(suivant.contenu, contenu);
}

// A server that asks for Digest authentication gets it, with the
// credentials of the address; wrong credentials fail the fetch.
TEST_F(Moteur, LAuthentificationSuitLeSchemaQueLeServeurPropose)
{
    ServeurHttp serveur(dossier.path(), {"--digest", "eleve:secret"});
    ASSERT_TRUE(serveur.pret()) << qPrintable(serveur.erreur());
    const QString adresse = QStringLiteral("http://%1@127.0.0.1:%2/prive/a.bin");

    PuitsMemoire puits;
    EXPECT_EQ(fetch(adresse.arg(QStringLiteral("eleve:secret")).arg(serveur.port()), puits), QString());
    EXPECT_EQ(puits.contenu, contenu);
    EXPECT_EQ(etats, etatscomplets);
    EXPECT_EQ(serveur.journal(), (QStringList{"GET /prive/a.bin", "AUTH401 /prive/a.bin", "GET /prive/a.bin"}));

    etats.clear();
    PuitsMemoire refuse;
    const QString raison = fetch(adresse.arg(QStringLiteral("eleve:faux")).arg(serveur.port()), refuse);
    EXPECT_TRUE(raison.contains(u"401")) << raison.toStdString();
    EXPECT_TRUE(refuse.contenu.isEmpty());
    EXPECT_EQ(etats.back(), 11);
}

// Compressed bodies are asked for, and a compressed body is decoded even
// when the server compresses unasked: the sink gets the file's own bytes.
TEST_F(Moteur, UnCorpsCompresseEstDecode)
{
    ServeurHttp serveur(dossier.path());
    ASSERT_TRUE(serveur.pret());
    PuitsMemoire puits;
    const qsizetype taille = 300000;
    EXPECT_EQ(fetch(serveur.url(QStringLiteral("/gzip/%1").arg(taille)), puits), QString());
    EXPECT_EQ(puits.contenu, motif(taille));
    EXPECT_EQ(etats, etatscomplets);
    const QStringList journal = serveur.journal();
    ASSERT_EQ(journal.size(), 2);
    EXPECT_TRUE(journal[1].startsWith(u"ENCODAGES ") && journal[1].contains(u"gzip")) << journal[1].toStdString();
}

// A test certificate authority and a server certificate for 127.0.0.1 it
// signed, made once with openssl; and a second authority that signed
// nothing here.
class Autorites : public Moteur {
protected:
    static void SetUpTestSuite()
    {
        openssl_ = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl_.isEmpty())
            return;
        certificats_ = new QTemporaryDir;
        const QDir d(certificats_->path());
        ecrirefichier(d.filePath(QStringLiteral("ext.cnf")), "subjectAltName=IP:127.0.0.1\n");
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        for (const QString& nom : {QStringLiteral("ca"), QStringLiteral("autre")})
            pretes_ = lancer(QStringList{"req", "-x509"} + ec
                             + QStringList{"-keyout", d.filePath(nom + ".key"), "-out", d.filePath(nom + ".pem"),
                                           "-days", "2", "-subj", "/CN=Velorine test " + nom});
        pretes_ = pretes_
                  && lancer(QStringList{"req"} + ec
                            + QStringList{"-keyout", d.filePath("serveur.key"), "-out", d.filePath("serveur.csr"),
                                          "-subj", "/CN=127.0.0.1"})
                  && lancer({"x509", "-req", "-in", d.filePath("serveur.csr"), "-CA", d.filePath("ca.pem"), "-CAkey",
                             d.filePath("ca.key"), "-CAcreateserial", "-out", d.filePath("serveur.pem"), "-days", "1",
                             "-extfile", d.filePath("ext.cnf")});
        // A folder of hashed certificates holding the authority.
        d.mkdir(QStringLiteral("dossierca"));
        QFile::copy(d.filePath("ca.pem"), d.filePath("dossierca/ca.pem"));
        pretes_ = pretes_ && lancer({"rehash", d.filePath("dossierca")});
    }
    static void TearDownTestSuite()
    {
        delete certificats_;
        certificats_ = nullptr;
    }
    void TearDown() override
    {
        for (const char* nom : {"SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE"})
            ::unsetenv(nom);
    }

    static bool lancer(const QStringList& arguments)
    {
        return lancerprogramme(QStringList{openssl_} + arguments, 60000).code == 0;
    }
    static QString chemin(const QString& nom) { return QDir(certificats_->path()).filePath(nom); }

    static inline QString openssl_;
    static inline QTemporaryDir* certificats_ = nullptr;
    static inline bool pretes_ = false;
};

// An authority named by CURL_CA_BUNDLE, SSL_CERT_FILE or SSL_CERT_DIR is
// trusted on top of the system's store; another authority is not, and
// verification stays on.
TEST_F(Autorites, LesAutoritesDeLEnvironnementSAjoutentAuMagasinDuSysteme)
{
    if (openssl_.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(pretes_);
    ServeurLocal serveur(QStringLiteral("serveur_http.py"),
                         {"--dossier", dossier.path(), "--tls", chemin("serveur.pem"), chemin("serveur.key")});
    ASSERT_TRUE(serveur.pret()) << qPrintable(serveur.erreur());
    const QString adresse = serveur.url(QStringLiteral("https"), QStringLiteral("/a.bin"));
    struct Cas {
        const char* variable;
        QString valeur;
        bool accepte;
    };
    const std::vector<Cas> cas{
        {"SSL_CERT_FILE", chemin("ca.pem"), true},      {"CURL_CA_BUNDLE", chemin("ca.pem"), true},
        {"SSL_CERT_DIR", chemin("dossierca"), true},    {"SSL_CERT_FILE", chemin("autre.pem"), false},
        {"SSL_CERT_FILE", chemin("absent.pem"), false}, {nullptr, QString(), false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "-") + "=" + c.valeur.toStdString());
        TearDown();
        if (c.variable)
            ::setenv(c.variable, qPrintable(c.valeur), 1);
        etats.clear();
        PuitsMemoire puits;
        const QString raison = fetch(adresse, puits);
        if (c.accepte) {
            EXPECT_EQ(raison, QString());
            EXPECT_EQ(puits.contenu, contenu);
            EXPECT_EQ(etats, etatscomplets);
        } else {
            EXPECT_TRUE(raison.contains(u"certificate", Qt::CaseInsensitive)) << raison.toStdString();
            EXPECT_TRUE(puits.contenu.isEmpty());
            EXPECT_EQ(etats.back(), 11);
        }
    }
}

// Many systems set CURL_CA_BUNDLE or SSL_CERT_FILE to the system's bundle
// itself: it is read once, and an authority named by the other variable is
// still trusted on top of it.
TEST_F(Autorites, LeMagasinDuSystemeNommeDeNouveauNEffacePasLesAutres)
{
    if (openssl_.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(pretes_);
    const char* systeme = curl_version_info(CURLVERSION_NOW)->cainfo;
    if (!systeme || !QFileInfo::exists(QFile::decodeName(systeme)))
        GTEST_SKIP() << "libcurl names no readable system bundle";
    ServeurLocal serveur(QStringLiteral("serveur_http.py"),
                         {"--dossier", dossier.path(), "--tls", chemin("serveur.pem"), chemin("serveur.key")});
    ASSERT_TRUE(serveur.pret()) << qPrintable(serveur.erreur());
    const QString adresse = serveur.url(QStringLiteral("https"), QStringLiteral("/a.bin"));
    struct Cas {
        QString bundle;  // CURL_CA_BUNDLE
        QString fichier; // SSL_CERT_FILE
        bool accepte;
    };
    const QString s = QFile::decodeName(systeme);
    const std::vector<Cas> cas{
        {s, chemin("ca.pem"), true},
        {chemin("ca.pem"), s, true},
        {s, s, false},
        {s, QString(), false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.bundle.toStdString() + " | " + c.fichier.toStdString());
        TearDown();
        ::setenv("CURL_CA_BUNDLE", qPrintable(c.bundle), 1);
        if (!c.fichier.isEmpty())
            ::setenv("SSL_CERT_FILE", qPrintable(c.fichier), 1);
        PuitsMemoire puits;
        const QString raison = fetch(adresse, puits);
        if (c.accepte) {
            EXPECT_EQ(raison, QString());
            EXPECT_EQ(puits.contenu, contenu);
        } else {
            EXPECT_TRUE(raison.contains(u"certificate", Qt::CaseInsensitive)) << raison.toStdString();
        }
    }
}

class Mandataire : public Moteur {
protected:
    // Names the proxy on loopback at port in variable (http_proxy,
    // https_proxy, ftp_proxy), with the login identifiants.
    static void nommer(const char* variable, const char* identifiants, int port)
    {
        ::setenv(variable,
                 qPrintable(QStringLiteral("http://%1@127.0.0.1:%2").arg(QString::fromLatin1(identifiants)).arg(port)),
                 1);
    }
    void TearDown() override
    {
        ::unsetenv("http_proxy");
        ::unsetenv("https_proxy");
        ::unsetenv("ftp_proxy");
        ::unsetenv("no_proxy");
    }
};

// FTP through a proxy: ftp_proxy names it, as http_proxy does for http.
TEST_F(Mandataire, FtpProxyNommeLeMandataireDeFtp)
{
    ServeurHttp mandataire(dossier.path(), {"--proxy-auth", "eleve:secret"});
    ASSERT_TRUE(mandataire.pret());
    nommer("ftp_proxy", "eleve:secret", mandataire.port());
    PuitsMemoire puits;
    EXPECT_EQ(fetch(QStringLiteral("ftp://velorine.invalid/a.bin"), puits), QString());
    EXPECT_EQ(puits.contenu, contenu);
    EXPECT_TRUE(mandataire.journal().contains(QStringLiteral("PROXY ftp://velorine.invalid/a.bin")))
        << mandataire.journal().join(u' ').toStdString();
}

// A proxy that refuses its login for an https tunnel: the reason names the
// 407, not only libcurl's "HTTP response code said error".
TEST_F(Mandataire, UnTunnelRefuseParLeMandataireNommeLe407)
{
    ServeurHttp mandataire(dossier.path(), {"--proxy-auth", "eleve:secret"});
    ASSERT_TRUE(mandataire.pret());
    nommer("https_proxy", "eleve:faux", mandataire.port());
    PuitsMemoire puits;
    const QString raison = fetch(QStringLiteral("https://velorine.invalid/a.bin"), puits);
    EXPECT_TRUE(raison.contains(u"407")) << raison.toStdString();
    EXPECT_TRUE(raison.contains(u"mandataire")) << raison.toStdString();
    EXPECT_TRUE(puits.contenu.isEmpty());
    EXPECT_EQ(etats.back(), 11);
    EXPECT_TRUE(mandataire.journal().contains(QStringLiteral("PROXY407 CONNECT velorine.invalid:443")))
        << mandataire.journal().join(u' ').toStdString();
}

// The proxy of http_proxy is used, with the scheme it asks for.
TEST_F(Mandataire, LeMandataireDeLEnvironnementEstUtiliseAvecSesIdentifiants)
{
    ServeurHttp mandataire(dossier.path(), {"--proxy-auth", "eleve:secret"});
    ASSERT_TRUE(mandataire.pret());
    nommer("http_proxy", "eleve:secret", mandataire.port());
    PuitsMemoire puits;
    EXPECT_EQ(fetch(QStringLiteral("http://velorine.invalid/a.bin"), puits), QString());
    EXPECT_EQ(puits.contenu, contenu);
    EXPECT_EQ(mandataire.journal(),
              (QStringList{"PROXY407 http://velorine.invalid/a.bin", "PROXY http://velorine.invalid/a.bin"}));
}

// The scheme the proxy asked for is remembered: later fetches send the
// credentials at once, over the same connection.
TEST_F(Mandataire, LeSchemaEtLaConnexionDuMandataireServentLesTransfertsSuivants)
{
    ServeurHttp mandataire(dossier.path(), {"--proxy-auth", "eleve:secret", "--keepalive"});
    ASSERT_TRUE(mandataire.pret());
    nommer("http_proxy", "eleve:secret", mandataire.port());
    for (const QString& nom : {QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin")}) {
        PuitsMemoire puits;
        EXPECT_EQ(fetch(QStringLiteral("http://velorine.invalid/a.bin?") + nom, puits), QString());
        EXPECT_EQ(puits.contenu, contenu);
    }
    EXPECT_EQ(mandataire.journal(),
              (QStringList{"CONNEXION", "PROXY407 http://velorine.invalid/a.bin?a.bin",
                           "PROXY http://velorine.invalid/a.bin?a.bin", "PROXY http://velorine.invalid/a.bin?b.bin",
                           "PROXY http://velorine.invalid/a.bin?c.bin"}));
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
