// The server's headers and the validators' decision, read without a
// server: the strict numbers, entity tags and parts, the headers of one
// response, and which answer brings the part asked for, the whole file or
// no body.

#include "platform/entetes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace velorine;

// nombrestrict returns -1 for anything other than plain decimal digits: empty text, a sign,
// surrounding spaces, an exponent or a hex prefix.
TEST(Entetes, UnNombreStrictNEstFaitQueDeChiffres)
{
    const struct {
        std::string texte;
        long long attendu;
    } cas[] = {
        {"0", 0},
        {"42", 42},
        {"007", 7},
        {"999999999999999999", 999999999999999999LL},
        {"1000000000000000000", -1}, // 19 digits
        {"", -1},
        {"-1", -1},
        {"+1", -1},
        {" 1", -1},
        {"1 ", -1},
        {"1e3", -1},
        {"0x10", -1},
    };
    // The largest accepted value is eighteen nines; the nineteen-digit case gives -1, so the value
    // never reaches the overflow of a long long.
    for (const auto& c : cas)
        EXPECT_EQ(nombrestrict(c.texte), c.attendu) << c.texte;
}

// A valid tag is quoted, may carry a W/ prefix, and holds only visible characters: no space, tab,
// DEL or inner quote. Empty quotes pass, and 256 characters between the quotes pass while 257
// fail.
TEST(Entetes, UneBaliseEstEntreGuillemetsEtVisible)
{
    const struct {
        QByteArray etag;
        bool valide;
    } cas[] = {
        {"\"abc\"", true},
        {"W/\"abc\"", true},
        {"\"\"", true},
        {"abc", false},
        {"\"abc", false},
        {"W/abc", false},
        {"\"a\"b\"", false},
        {"\"a b\"", false},
        {"\"a\tb\"", false},
        {"\"a\x7f\"", false},
        {"\"" + QByteArray(256, 'x') + "\"", true},
        {"\"" + QByteArray(257, 'x') + "\"", false},
    };
    for (const auto& c : cas)
        EXPECT_EQ(etagvalide(c.etag), c.valide) << c.etag.constData();
}

TEST(Entetes, UnePlageEstUneSeulePartieComplete)
{
    Plage p;
    ASSERT_TRUE(lireplage("bytes 10-99/100", p));
    EXPECT_EQ(p.premier, 10);
    EXPECT_EQ(p.dernier, 99);
    EXPECT_EQ(p.total, 100);
    // Each refusal breaks one rule: unknown total, the unsatisfied form, a last byte not below the
    // total, first after last, several parts, another unit, no total, the parts in the wrong
    // order, a negative start, empty text.
    for (const QByteArray& refus :
         {QByteArray("bytes 10-99/*"), QByteArray("bytes */100"), QByteArray("bytes 10-99/99"),
          QByteArray("bytes 20-10/100"), QByteArray("bytes 0-1,5-6/10"), QByteArray("octets 0-1/2"),
          QByteArray("bytes 0-1"), QByteArray("bytes 1/2-3"), QByteArray("bytes -1-2/3"), QByteArray("")})
        EXPECT_FALSE(lireplage(refus, p)) << refus.constData();
}

// datehttp gives fixed English day and month names and a GMT suffix, whatever the system's locale,
// with a zero-padded day.
TEST(Entetes, UneDateHttpSEcritSansLaLangueDuSysteme)
{
    EXPECT_EQ(datehttp(0), QByteArray("Thu, 01 Jan 1970 00:00:00 GMT"));
    EXPECT_EQ(datehttp(1700000000), QByteArray("Tue, 14 Nov 2023 22:13:20 GMT"));
}

TEST(Entetes, LesEntetesDUneReponseSontLusEtBornes)
{
    // Header names are matched without regard to case (etag, ACCEPT-RANGES below), and an unknown
    // header such as X-Autre changes nothing.
    EntetesReponse e;
    lireentete("ETag", "\"v1\"", e);
    // A list that holds Bytes, in any case, sets plages even after none.
    lireentete("Accept-Ranges", "none, Bytes", e);
    lireentete("Content-Range", "bytes 0-1/2", e);
    lireentete("X-Autre", "\"v2\"", e);
    EXPECT_EQ(e.etag, QByteArray("\"v1\""));
    EXPECT_TRUE(e.plages);
    EXPECT_EQ(e.plage, QByteArray("bytes 0-1/2"));
    EXPECT_FALSE(e.encode);

    // A later header overrides; a malformed tag is no tag.
    lireentete("etag", "pas-une-balise", e);
    // Each header replaces the earlier value, so none alone clears plages, and the malformed tag
    // clears etag.
    lireentete("ACCEPT-RANGES", "none", e);
    EXPECT_TRUE(e.etag.isEmpty());
    EXPECT_FALSE(e.plages);

    // Identity is no encoding; any other is, and stays.
    lireentete("Content-Encoding", "IDENTITY", e);
    EXPECT_FALSE(e.encode);
    // Once a non-identity encoding is seen, a later identity does not clear encode.
    lireentete("Content-Encoding", "gzip", e);
    lireentete("Content-Encoding", "identity", e);
    EXPECT_TRUE(e.encode);

    // A header longer than 1024 bytes as a line is not read.
    EntetesReponse long_;
    // Content-Range with this 1012-byte value makes a line of 13 + 2 + 1012 + 2 = 1029 bytes, over
    // 1024, so plage stays empty.
    lireentete("Content-Range", "bytes 0-1/2" + QByteArray(1000, ' ') + "x", long_);
    lireentete("Accept-Ranges", "bytes," + QByteArray(1020, 'a'), long_);
    lireentete("X", QByteArray(1018, 'a'), long_);
    EXPECT_TRUE(long_.plage.isEmpty());
    EXPECT_FALSE(long_.plages);
    // 13 for Content-Range, 2 for ": " and 2 for CRLF make 17, so a value of 1007 bytes gives
    // exactly 1024 and is kept whole.
    lireentete("Content-Range", QByteArray(1024 - 17, 'a'), long_); // exactly 1024 with ": " and CRLF
    EXPECT_EQ(long_.plage.size(), 1024 - 17);
}

namespace {

// Builds expected validators; a length of -1 stands for an unknown length.
Validateurs valid(QByteArray etag, long long date, long long longueur = -1, bool plages = false)
{
    Validateurs v;
    v.etag = std::move(etag);
    v.datemodif = date;
    v.longueur = longueur;
    v.plages = plages;
    return v;
}

// Builds an HTTP response with a code, an announced body length, a modification date and the
// headers that decider reads.
ReponseLue http(long code, long long annonce, long long date, QByteArray etag = {}, QByteArray plage = {},
                bool plages = false, bool encode = false)
{
    ReponseLue r;
    r.protocole = ReponseLue::Protocole::Http;
    r.code = code;
    r.annonce = annonce;
    r.date = date;
    r.entetes.etag = std::move(etag);
    r.entetes.plage = std::move(plage);
    r.entetes.plages = plages;
    r.entetes.encode = encode;
    return r;
}

// Builds a request to resume at debut with the validators of the earlier download, and records
// that the rest from debut was asked for.
DemandeFaite suite(long long debut, Validateurs si)
{
    DemandeFaite d;
    d.requete.debut = debut;
    d.requete.si = std::move(si);
    d.suitedemandee = debut;
    return d;
}

} // namespace

TEST(Validateurs, UneReponseEntiereDitSesValidateurs)
{
    const Decision d = decider(DemandeFaite{}, http(200, 100, 1000, "\"e\"", {}, true));
    EXPECT_EQ(d.verdict, Verdict::Accepte);
    EXPECT_EQ(d.decalage, 0);
    // The announced length of a 200 becomes the file's length, and plages comes from
    // Accept-Ranges; the offset is 0.
    EXPECT_EQ(d.validateurs, valid("\"e\"", 1000, 100, true));

    // A compressed body: neither its length nor its ranges are the file's.
    const Decision c = decider(DemandeFaite{}, http(200, 40, 1000, "\"e\"", {}, true, true));
    EXPECT_EQ(c.validateurs, valid("\"e\"", 1000, -1, false));
}

// A 206 is taken only when a rest was asked for, Content-Range starts at the asked offset and ends
// at total - 1, the announced length is that rest (60 = 100 - 40), and the body is not encoded;
// otherwise PlageRefusee. A different tag or total means the file changed: RefaireEntier.
TEST(Validateurs, SeuleLaSuiteDemandeeDuMemeFichierEstPrise)
{
    const Validateurs si = valid("\"e\"", 1000, 100);
    const struct {
        const char* nom;
        DemandeFaite demande;
        ReponseLue reponse;
        Verdict verdict;
    } cas[] = {
        {"la suite", suite(40, si), http(206, 60, 1000, "\"e\"", "bytes 40-99/100"), Verdict::Accepte},
        {"rien demandé", DemandeFaite{}, http(206, 60, 1000, "\"e\"", "bytes 40-99/100"), Verdict::PlageRefusee},
        {"un autre début", suite(40, si), http(206, 50, 1000, "\"e\"", "bytes 50-99/100"), Verdict::PlageRefusee},
        {"pas jusqu'à la fin", suite(40, si), http(206, 50, 1000, "\"e\"", "bytes 40-89/100"), Verdict::PlageRefusee},
        {"longueur annoncée autre", suite(40, si), http(206, 61, 1000, "\"e\"", "bytes 40-99/100"),
         Verdict::PlageRefusee},
        {"compressée", suite(40, si), http(206, 60, 1000, "\"e\"", "bytes 40-99/100", false, true),
         Verdict::PlageRefusee},
        {"sans plage", suite(40, si), http(206, 60, 1000, "\"e\""), Verdict::PlageRefusee},
        {"autre balise", suite(40, si), http(206, 60, 1000, "\"f\"", "bytes 40-99/100"), Verdict::RefaireEntier},
        {"autre longueur", suite(40, si), http(206, 70, 1000, "\"e\"", "bytes 40-109/110"), Verdict::RefaireEntier},
        {"balise faible: la date", suite(40, valid("W/\"e\"", 1000, 100)),
         http(206, 60, 1000, "W/\"e\"", "bytes 40-99/100"), Verdict::Accepte},
        {"balise faible, autre date", suite(40, valid("W/\"e\"", 1000, 100)),
         http(206, 60, 1001, "W/\"e\"", "bytes 40-99/100"), Verdict::RefaireEntier},
        {"ni balise ni date", suite(40, valid({}, -1)), http(206, 60, -1, {}, "bytes 40-99/100"),
         Verdict::RefaireEntier},
    };
    // Accepted cases report offset 40 and the total 100 from Content-Range, not the announced 60,
    // and plages is set although no Accept-Ranges was given.
    for (const auto& c : cas) {
        const Decision d = decider(c.demande, c.reponse);
        EXPECT_EQ(d.verdict, c.verdict) << c.nom;
        if (d.verdict == Verdict::Accepte) {
            EXPECT_EQ(d.decalage, 40) << c.nom;
            EXPECT_EQ(d.validateurs.longueur, 100) << c.nom;
            EXPECT_TRUE(d.validateurs.plages) << c.nom;
        }
    }
    // The whole file instead of the rest: accepted from its first byte.
    const Decision entier = decider(suite(40, si), http(200, 100, 1001, "\"f\""));
    EXPECT_EQ(entier.verdict, Verdict::Accepte);
    EXPECT_EQ(entier.decalage, 0);
}

TEST(Validateurs, FtpReprendOuSaitInchangeParSaDateEtSaLongueur)
{
    const auto ftp = [](long long annonce, long long date) {
        ReponseLue r;
        r.protocole = ReponseLue::Protocole::Ftp;
        r.annonce = annonce;
        r.date = date;
        return r;
    };
    DemandeFaite reprise = suite(40, valid({}, 1000, 100));
    reprise.repriseftp = true;
    // An FTP resume is accepted at 40 when the date matches the recorded one; the length 100 is 40
    // held plus 60 announced. A different or unknown date restarts the whole file.
    const Decision d = decider(reprise, ftp(60, 1000));
    EXPECT_EQ(d.verdict, Verdict::Accepte);
    EXPECT_EQ(d.decalage, 40);
    EXPECT_EQ(d.validateurs, valid({}, 1000, 100, true));
    EXPECT_EQ(decider(reprise, ftp(60, 1001)).verdict, Verdict::RefaireEntier);
    EXPECT_EQ(decider(reprise, ftp(60, -1)).verdict, Verdict::RefaireEntier);

    DemandeFaite sichange;
    sichange.requete.sichange = true;
    sichange.requete.si = valid({}, 1000, 100);
    // With sichange, FTP says Inchange when date and length match the recorded ones; a different
    // length or date gives Accepte.
    EXPECT_EQ(decider(sichange, ftp(100, 1000)).verdict, Verdict::Inchange);
    EXPECT_EQ(decider(sichange, ftp(101, 1000)).verdict, Verdict::Accepte);
    EXPECT_EQ(decider(sichange, ftp(100, 1001)).verdict, Verdict::Accepte);
    // With the recorded length unknown (-1), only the date is compared, so an announced 5 still
    // gives Inchange.
    sichange.requete.si.longueur = -1;
    EXPECT_EQ(decider(sichange, ftp(5, 1000)).verdict, Verdict::Inchange);
}

TEST(Validateurs, UnFichierLocalNaQueSaLongueurEtSaDate)
{
    ReponseLue r;
    r.annonce = 12;
    r.date = 1000;
    r.entetes.etag = "\"e\"";
    // A response left at its default protocol with no code keeps only its length and date: the
    // ETag header is dropped.
    EXPECT_EQ(decider(DemandeFaite{}, r).validateurs, valid({}, 1000, 12));
}
