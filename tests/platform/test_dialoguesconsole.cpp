// The message lines of unattended runs.

#include "base/bavard.h"
#include "platform/dialoguesconsole.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace velorine {
namespace {

// Runs an action on a DialoguesConsole that writes into an anonymous temporary file, then returns
// every byte written, so each test compares the exact output, line ends included.
QByteArray lignes(const std::function<void(DialoguesConsole&)>& action)
{
    std::FILE* f = std::tmpfile();
    DialoguesConsole d(f);
    action(d);
    // The console left the position at the end of what it wrote; without rewinding, the read below
    // would start there and return nothing.
    std::rewind(f);
    QByteArray sortie;
    char tampon[512];
    // Reads in 512-byte chunks until fread returns zero, so output longer than one chunk is still
    // gathered whole.
    while (const std::size_t n = std::fread(tampon, 1, sizeof tampon, f))
        sortie.append(tampon, static_cast<qsizetype>(n));
    std::fclose(f);
    return sortie;
}

TEST(DialoguesConsole, UneLigneParMessageCaracteresDeControleEchappes)
{
    EXPECT_EQ(lignes([](DialoguesConsole& d) {
                  d.message(Icone::Information, QStringLiteral("Mise à jour terminée"),
                            QStringLiteral("La mise à jour a réussi"));
              }),
              QStringLiteral("Mise à jour terminée: La mise à jour a réussi\n").toUtf8());
    // Each pair is a text and its expected escaped form: each control character becomes a
    // backslash, x and two lowercase hex digits (ESC gives \x1b, CR gives \x0d), while a backslash
    // and é pass through unchanged.
    const std::pair<QString, QString> cas[] = {
        {QStringLiteral("A\x1b[2J"), QStringLiteral("A\\x1b[2J")},
        {QStringLiteral("\x07\r\n\t"), QStringLiteral("\\x07\\x0d\\x0a\\x09")},
        {QStringLiteral("\x7f") + QChar(0x9b), QStringLiteral("\\x7f\\x9b")},
        {QStringLiteral("LIENDIR\\é.DAT"), QStringLiteral("LIENDIR\\é.DAT")},
    };
    for (const auto& [texte, attendu] : cas) {
        EXPECT_EQ(echappercontroles(texte), attendu);
        bool erreur = false;
        EXPECT_EQ(lignes([&](DialoguesConsole& d) {
                      d.message(Icone::Erreur, QStringLiteral("Titre"), texte);
                      // erreurmontree is read inside the action, while the console still exists;
                      // an Erreur message must set it.
                      erreur = d.erreurmontree();
                  }),
                  (QStringLiteral("Titre: ") + attendu + u'\n').toUtf8());
        EXPECT_TRUE(erreur);
    }
}

// A message box's line and a --verbose line hide the same characters: C0,
// DEL and C1, and nothing else (not a tab's neighbours, not é or a
// non-breaking space).
TEST(DialoguesConsole, MemesCaracteresCachesQueLesLignesBavardes)
{
    for (char16_t u = 0; u < 0x180; ++u) {
        const QString c(QChar{u});
        // Control means C0 below 0x20, DEL 0x7F or C1 0x80 to 0x9F; the loop goes on to 0x17F so
        // that neighbours such as 0xA0 and 0xE9 are checked to stay as they are.
        const bool controle = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        EXPECT_EQ(affichable(c) != c, controle) << int(u);
        EXPECT_EQ(echappercontroles(c) != c, controle) << int(u);
    }
}

} // namespace
} // namespace velorine
