// What a server says of a file, read without a server: the strict numbers,
// entity tags, parts and dates.

#include "platform/entetes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace velorine;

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
    for (const auto& c : cas)
        EXPECT_EQ(nombrestrict(c.texte), c.attendu) << c.texte;
}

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
    for (const QByteArray& refus :
         {QByteArray("bytes 10-99/*"), QByteArray("bytes */100"), QByteArray("bytes 10-99/99"),
          QByteArray("bytes 20-10/100"), QByteArray("bytes 0-1,5-6/10"), QByteArray("octets 0-1/2"),
          QByteArray("bytes 0-1"), QByteArray("bytes 1/2-3"), QByteArray("bytes -1-2/3"), QByteArray("")})
        EXPECT_FALSE(lireplage(refus, p)) << refus.constData();
}

TEST(Entetes, UneDateHttpSEcritSansLaLangueDuSysteme)
{
    EXPECT_EQ(datehttp(0), QByteArray("Thu, 01 Jan 1970 00:00:00 GMT"));
    EXPECT_EQ(datehttp(1700000000), QByteArray("Tue, 14 Nov 2023 22:13:20 GMT"));
}
