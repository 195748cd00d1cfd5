/*
 * Tests lireoptions, which turns an argument list into a set of options. When it refuses the list,
 * it returns an empty result and puts a French message in the QString passed by reference. The
 * first test walks through accepted combinations and the fields each one sets. The second pairs
 * each refused argument list with the exact message expected. Any change of wording in the parser
 * must therefore be repeated here word for word.
 */
#include "faux.h"
#include "app/lignecommande.h"

#include <gtest/gtest.h>

using namespace velorine;

TEST(LigneCommande, OptionsValides)
{
    QString erreur;
    // With no arguments the parse succeeds, the no-window flag stays off and the delay defaults to
    // 60 seconds.
    auto o = lireoptions({}, erreur);
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->sansfenetre);
    EXPECT_EQ(o->delai, 60);

    o = lireoptions({"--unattended", "--install", "/media/cle/A.MAJ", "--product-dir", "/opt/velorine"}, erreur);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->sansfenetre);
    EXPECT_EQ(o->fichiermaj, "/media/cle/A.MAJ");
    EXPECT_EQ(o->dossierproduit, "/opt/velorine");

    // --timeout takes a whole number of seconds; the refused cases below bound it to 1 through
    // 86400, so 5 is kept as given.
    o = lireoptions({"--unattended", "--auto", "--timeout", "5"}, erreur);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->automatique);
    EXPECT_EQ(o->delai, 5);

    o = lireoptions({"--unattended", "--check"}, erreur);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->verification);

    // A mirror needs --unattended and --base-url together. The loop then shows the accepted
    // schemes, upper case included, so the scheme check ignores letter case.
    o = lireoptions({"--unattended", "--mirror", "/srv/miroir", "--base-url", "http://serveur.ecole.lan/velorine"},
                    erreur);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->miroir, "/srv/miroir");
    EXPECT_EQ(o->adressebase, "http://serveur.ecole.lan/velorine");
    for (const QString adresse : {"https://s/", "ftp://s:21/m", "FILE:///srv/partage/velorine", "HTTP://S"}) {
        o = lireoptions({"--unattended", "--mirror", "M", "--base-url", adresse}, erreur);
        EXPECT_TRUE(o) << adresse.toStdString() << ": " << erreur.toStdString();
    }

    // --chooser and --repair-rights work without --unattended. The refusals below show that
    // --product-dir is what --repair-rights accepts alongside it.
    o = lireoptions({"--chooser"}, erreur);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->choix);

    o = lireoptions({"--repair-rights", "--product-dir", "/opt/velorine"}, erreur);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->reparation);
}

TEST(LigneCommande, ErreursDUtilisationEnFrancais)
{
    // Each row pairs an argument list with the full message expected. --timeout and --parallel
    // echo the raw text given, so values such as x and 2x appear as typed, and the allowed range
    // is named in the message.
    const std::pair<QStringList, QString> cas[] = {
        {{"--bizarre"}, "option inconnue : --bizarre"},
        {{"--install"}, "l'option --install attend une valeur"},
        {{"--install", "A.MAJ"}, "--install et --auto demandent --unattended"},
        {{"--unattended"}, "--unattended demande --install FICHIER.maj, --auto, --check ou --mirror DOSSIER"},
        {{"--mirror", "M", "--base-url", "http://s"}, "--mirror demande --unattended"},
        {{"--unattended", "--mirror", "M"}, "--mirror demande --base-url ADRESSE"},
        {{"--unattended", "--auto", "--base-url", "http://s"}, "--base-url ne va qu'avec --mirror"},
        {{"--unattended", "--mirror", ""}, "le dossier du miroir est vide"},
        {{"--unattended", "--mirror", "M", "--base-url", "http://s", "--auto"},
         "--mirror ne va pas avec --install, --auto ni --check"},
        {{"--unattended", "--check", "--mirror", "M", "--base-url", "http://s"},
         "--mirror ne va pas avec --install, --auto ni --check"},
        {{"--check"}, "--check demande --unattended"},
        {{"--unattended", "--check", "--auto"}, "--check ne va pas avec --install ni --auto"},
        {{"--unattended", "--install", "A.MAJ", "--check"}, "--check ne va pas avec --install ni --auto"},
        {{"--unattended", "--auto", "--install", "A.MAJ"}, "--install et --auto ne vont pas ensemble"},
        {{"--unattended", "--auto", "--timeout", "0"}, "délai invalide : 0 (de 1 à 86400 secondes)"},
        {{"--unattended", "--auto", "--timeout", "x"}, "délai invalide : x (de 1 à 86400 secondes)"},
        {{"--unattended", "--auto", "--timeout", "86401"}, "délai invalide : 86401 (de 1 à 86400 secondes)"},
        {{"--unattended", "--auto", "--timeout"}, "l'option --timeout attend une valeur"},
        {{"--unattended", "--auto", "--parallel", "0"}, "nombre de transferts simultanés invalide : 0 (de 1 à 16)"},
        {{"--unattended", "--auto", "--parallel", "17"}, "nombre de transferts simultanés invalide : 17 (de 1 à 16)"},
        {{"--unattended", "--auto", "--parallel", "2x"}, "nombre de transferts simultanés invalide : 2x (de 1 à 16)"},
        {{"--product-dir"}, "l'option --product-dir attend une valeur"},
        {{"--product-dir", ""}, "le dossier du produit est vide"},
        {{"--unattended", "--chooser", "--auto"}, "--chooser ne va pas avec --unattended"},
        {{"--repair-rights", "--unattended", "--auto"}, "--repair-rights ne va qu'avec --product-dir"},
        {{"--repair-rights", "--chooser"}, "--repair-rights ne va qu'avec --product-dir"},
    };
    // Every refused base URL gets this same suffix after the echoed address. The cases are an
    // empty value, a missing scheme, an unknown scheme, an empty host, file: without three
    // slashes, and a space, query, fragment, non-ASCII letter or tab.
    const QString invalide = QStringLiteral(" (http://, https://, ftp:// ou file:///, sans espace ni ? ni #)");
    for (const QString adresse : {"", "serveur/velorine", "gopher://s", "http://", "http:///chemin", "file:/srv/m",
                                  "http://s/a b", "http://s/?x=1", "http://s/#a", "http://s/é", "http://s/	"}) {
        QString erreur;
        EXPECT_FALSE(lireoptions({"--unattended", "--mirror", "M", "--base-url", adresse}, erreur))
            << adresse.toStdString();
        EXPECT_EQ(erreur, "adresse du miroir invalide : " + adresse + invalide);
    }
    // A fresh erreur for each row stops a message left by one case from passing for the next.
    for (const auto& [arguments, attendu] : cas) {
        QString erreur;
        EXPECT_FALSE(lireoptions(arguments, erreur)) << arguments.join(' ').toStdString();
        EXPECT_EQ(erreur, attendu);
    }
}
