/*
 * Checks minisign signatures and SHA-256 manifests with libsodium. lirecle turns a key file into a
 * key id and an Ed25519 key. verifiersignature checks a signature file against that key and
 * returns its trusted comment, which lireengagement splits into fields. Manifeste::lire maps each
 * normalised name to its expected digest, and verifierfichier hashes a descriptor from its start
 * and compares the result with that entry. The functions that hash or verify call
 * initialisersodium first, and failures are reported by throwing Echec with a French reason.
 */
#include "records/preuve.h"

#include "base/echec.h"
#include "records/nomswindows.h"

#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <sodium.h>
#include <string>
#include <unistd.h>

namespace velorine {

namespace {

// These line starts tell minisign's two comment lines apart; only the trusted one's text is
// covered by the global signature below.
constexpr char prefixenonfiable[] = "untrusted comment: ";
constexpr char prefixefiable[] = "trusted comment: ";

// sodium_init returns 1 when called again after success, so each public function may call this
// freely; only a negative result is a failure.
void initialisersodium()
{
    if (sodium_init() < 0)
        throw Echec("libsodium ne s'initialise pas");
}

std::string texte(const QString& s)
{
    return s.toStdString();
}

// The lines of a small text file: "\n" ends each one, a "\r" before it is
// dropped, and the last line may lack its "\n". NUL bytes are refused.
QList<QByteArray> lignes(const QByteArray& contenu, const char* quoi)
{
    // A NUL anywhere, even in a comment line, fails the whole file.
    if (contenu.contains('\0'))
        throw Echec(std::string(quoi) + " : octet nul");
    QList<QByteArray> resultat = contenu.split('\n');
    // A final "\n" leaves an empty last element, dropped here: "a\nb\n" and "a\nb" both give two
    // lines, while "a\n\n" gives "a" and an empty line.
    if (!resultat.isEmpty() && resultat.last().isEmpty())
        resultat.removeLast();
    for (QByteArray& l : resultat) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    return resultat;
}

// Strict base64 (standard alphabet, padding required, nothing ignored) of
// exactly attendu bytes.
QByteArray debase64(const QByteArray& b64, std::size_t attendu, const char* quoi)
{
    // The buffer has one byte more than expected, so an input decoding to attendu+1 bytes still
    // decodes and is caught by the length test, while anything longer fails inside
    // sodium_base642bin.
    QByteArray octets(static_cast<qsizetype>(attendu) + 1, '\0');
    std::size_t longueur = 0;
    const char* fin = nullptr;
    // With no characters to ignore, the decoder stops at the first byte outside the alphabet or
    // its padding; requiring fin at the end refuses trailing text such as a space.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(octets.data()), static_cast<std::size_t>(octets.size()),
                          b64.constData(), static_cast<std::size_t>(b64.size()), nullptr, &longueur, &fin,
                          sodium_base64_VARIANT_ORIGINAL)
            != 0
        || fin != b64.constData() + b64.size())
        throw Echec(std::string(quoi) + " : base64 invalide");
    // For a public key attendu is 2 + 8 + 32 = 42 bytes; for a signature it is 2 + 8 + 64 = 74.
    if (longueur != attendu)
        throw Echec(std::string(quoi) + " : longueur " + std::to_string(longueur) + " au lieu de "
                    + std::to_string(attendu));
    octets.truncate(static_cast<qsizetype>(attendu));
    return octets;
}

const unsigned char* octets(const QByteArray& a)
{
    return reinterpret_cast<const unsigned char*>(a.constData());
}

int valeurhex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

ClePublique lirecle(const QByteArray& contenu)
{
    initialisersodium();
    // The size bound is checked before any splitting or decoding; the untrusted comment's text is
    // never read.
    if (contenu.size() > taillemaxcle)
        throw Echec("clé publique : fichier trop long");
    const QList<QByteArray> l = lignes(contenu, "clé publique");
    if (l.size() != 2 || !l[0].startsWith(prefixenonfiable))
        throw Echec("clé publique : format minisign attendu (commentaire puis clé)");
    const QByteArray brut = debase64(l[1], 2 + 8 + crypto_sign_PUBLICKEYBYTES, "clé publique");
    if (!brut.startsWith("Ed"))
        throw Echec("clé publique : algorithme inconnu");
    ClePublique cle;
    // The decoded key is "Ed", then the 8-byte id at offset 2, then the 32-byte key at offset 10.
    std::memcpy(cle.id.data(), brut.constData() + 2, cle.id.size());
    std::memcpy(cle.cle.data(), brut.constData() + 10, cle.cle.size());
    return cle;
}

QString verifiersignature(const ClePublique& cle, const QByteArray& message, const QByteArray& signature)
{
    initialisersodium();
    if (signature.size() > taillemaxsignature)
        throw Echec("signature : fichier trop long");
    const QList<QByteArray> l = lignes(signature, "signature");
    // Exactly four lines: untrusted comment, signature, trusted comment, global signature. An
    // extra blank line between them fails here, because lignes keeps empty lines other than the
    // last.
    if (l.size() != 4 || !l[0].startsWith(prefixenonfiable) || !l[2].startsWith(prefixefiable))
        throw Echec("signature : format minisign attendu (quatre lignes)");

    const QByteArray sig = debase64(l[1], 2 + 8 + crypto_sign_BYTES, "signature");
    const QByteArray algorithme = sig.left(2);
    if (algorithme != "Ed" && algorithme != "ED")
        throw Echec("signature : algorithme inconnu");
    // The key id is compared before any verification, so a file made with another key gets its own
    // reason rather than a failed check.
    if (std::memcmp(sig.constData() + 2, cle.id.data(), cle.id.size()) != 0)
        throw Echec("signature : faite par une autre clé que la clé publique");

    const auto* brute = octets(sig) + 10;
    int bon = -1;
    // For "ED" the message is hashed with crypto_generichash at its 64-byte maximum (BLAKE2b-512),
    // and the signature is checked over those 64 bytes; for "Ed" it is checked over the message
    // itself.
    if (algorithme == "ED") {
        unsigned char hache[crypto_generichash_BYTES_MAX];
        crypto_generichash(hache, sizeof hache, octets(message), static_cast<unsigned long long>(message.size()),
                           nullptr, 0);
        bon = crypto_sign_verify_detached(brute, hache, sizeof hache, cle.cle.data());
    } else {
        bon = crypto_sign_verify_detached(brute, octets(message), static_cast<unsigned long long>(message.size()),
                                          cle.cle.data());
    }
    if (bon != 0)
        throw Echec("signature : ne correspond pas au contenu signé");

    // sizeof counts the terminating NUL, hence the -1: the 17 characters of the prefix are
    // skipped, and the rest, inner spaces included, is the comment.
    const QByteArray commentaire = l[2].mid(qsizetype(sizeof prefixefiable) - 1);
    const QByteArray globale = debase64(l[3], crypto_sign_BYTES, "signature globale");
    // The global signature covers the 64 signature bytes (offset 10 onward) followed by the
    // comment's raw bytes. Altering the comment, or pairing it with another signature, therefore
    // fails here even after the message check passed.
    const QByteArray signe = sig.mid(10) + commentaire;
    if (crypto_sign_verify_detached(octets(globale), octets(signe), static_cast<unsigned long long>(signe.size()),
                                    cle.cle.data())
        != 0)
        throw Echec("signature globale : ne correspond pas au commentaire de confiance");
    return QString::fromUtf8(commentaire);
}

bool motvalide(const QString& texte)
{
    if (texte.isEmpty() || texte.size() > 64)
        return false;
    for (const QChar c : texte) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_'
              || u == '.'))
            return false;
    }
    return true;
}

Engagement lireengagement(const QString& commentaire)
{
    const std::string signer = " : signez la liste de nouveau avec scripts/signer-liste";
    Engagement e;
    QHash<QString, QString> champs;
    // Words are split on runs of spaces and tabs. A word with no "=", one starting with "=" and
    // one with any key but these four are skipped. A known key given twice throws, even with the
    // same value.
    for (const QString& mot : commentaire.split(QRegularExpression(QStringLiteral("[ \\t]+")), Qt::SkipEmptyParts)) {
        const qsizetype egal = mot.indexOf(u'=');
        if (egal <= 0)
            continue;
        const QString cle = mot.left(egal);
        if (cle != u"produit" && cle != u"canal" && cle != u"version" && cle != u"expire")
            continue;
        if (champs.contains(cle))
            throw Echec("commentaire de confiance : champ " + texte(cle) + " donné deux fois" + signer);
        champs.insert(cle, mot.mid(egal + 1));
    }
    for (const char* requis : {"produit", "version", "expire"}) {
        if (!champs.contains(QString::fromLatin1(requis)))
            throw Echec(std::string("commentaire de confiance : champ ") + requis + " absent" + signer);
    }
    e.produit = champs.value(QStringLiteral("produit"));
    if (!motvalide(e.produit))
        throw Echec("commentaire de confiance : produit invalide" + signer);
    // A missing canal takes the value canalprincipal.
    e.canal = champs.value(QStringLiteral("canal"), QString::fromLatin1(canalprincipal));
    if (!motvalide(e.canal))
        throw Echec("commentaire de confiance : canal invalide" + signer);
    const QString version = champs.value(QStringLiteral("version"));
    // At most 18 digits keeps the number below 10^18, within long long, so toLongLong cannot
    // overflow. A sign or a space is refused, and leading zeros are kept out of the value: "007"
    // gives 7.
    bool chiffres = !version.isEmpty() && version.size() <= 18;
    for (const QChar c : version)
        chiffres = chiffres && c >= u'0' && c <= u'9';
    if (!chiffres)
        throw Echec("commentaire de confiance : version invalide (un nombre entier attendu)" + signer);
    e.version = version.toLongLong();
    const QString expire = champs.value(QStringLiteral("expire"));
    // The pattern fixes the exact AAAA-MM-JJ shape, and isValid refuses a day that does not exist,
    // such as 2027-02-30.
    static const QRegularExpression formedate(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    e.expire = QDate::fromString(expire, Qt::ISODate);
    if (!formedate.match(expire).hasMatch() || !e.expire.isValid())
        throw Echec("commentaire de confiance : date d'expiration invalide (AAAA-MM-JJ attendu)" + signer);
    return e;
}

QString clenom(const QString& nom)
{
    QString n = nom;
    // Trace: "\\Outils\\.\\Lisez.MOI" becomes "/Outils/./Lisez.MOI" and splits to Outils, ".",
    // Lisez.MOI. The "." is dropped, giving "outils/lisez.moi". ".." parts are kept as they are.
    n.replace(u'\\', u'/');
    QStringList parties;
    for (const QString& p : n.split(u'/', Qt::SkipEmptyParts)) {
        if (p != u".")
            parties << p;
    }
    return parties.join(u'/').toCaseFolded();
}

Manifeste Manifeste::lire(const QByteArray& contenu)
{
    if (contenu.size() > taillemaxmanifeste)
        throw Echec("manifeste : fichier trop long");
    Manifeste m;
    // The digest is taken from the raw bytes before parsing, so it matches exactly the content
    // that was read.
    m.contenu_ = sha256octets(contenu);
    int numero = 0;
    for (const QByteArray& ligne : lignes(contenu, "manifeste")) {
        ++numero;
        const std::string ou = "manifeste, ligne " + std::to_string(numero);
        // The line is 64 hex digits, a space, then sha256sum's text-mode space or binary-mode "*",
        // and at least one byte of name: 67 bytes is the shortest line.
        if (ligne.size() < 64 + 2 + 1 || ligne[64] != ' ' || (ligne[65] != ' ' && ligne[65] != '*'))
            throw Echec(ou + " : « empreinte  nom » attendu");
        Empreinte e{};
        for (std::size_t i = 0; i < e.size(); ++i) {
            // Character 2i is the high nibble and 2i+1 the low one: "a3" gives 10*16+3 = 163.
            const int fort = valeurhex(ligne[2 * static_cast<qsizetype>(i)]);
            const int faible = valeurhex(ligne[2 * static_cast<qsizetype>(i) + 1]);
            if (fort < 0 || faible < 0)
                throw Echec(ou + " : empreinte non hexadécimale");
            e[i] = static_cast<std::uint8_t>(fort * 16 + faible);
        }
        // A stateless decoder judges each line alone, and hasError reports any invalid sequence
        // instead of letting it become replacement characters.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString nom = utf8.decode(ligne.mid(66));
        if (utf8.hasError())
            throw Echec(ou + " : nom en UTF-8 invalide");
        for (const QChar c : nom) {
            // Backslash is let through because clenom turns it into a folder separator.
            if (c != u'\\' && caractererefuse(c))
                throw Echec(ou + " : caractère refusé dans le nom");
        }
        const QString cle = clenom(nom);
        // A name made only of separators and "." parts, such as "./", leaves an empty key.
        if (cle.isEmpty())
            throw Echec(ou + " : nom vide");
        // Duplicates are found on the key, so "A\\b.txt" and "a/B.TXT" count as the same name.
        if (m.empreintes_.contains(cle))
            throw Echec(ou + " : nom déjà donné : " + texte(nom));
        m.empreintes_.insert(cle, e);
    }
    return m;
}

bool Manifeste::contient(const QString& nom) const
{
    return empreintes_.contains(clenom(nom));
}

Empreinte Manifeste::empreinte(const QString& nom) const
{
    // The lookup goes through clenom, so any separator or letter case finds the entry.
    const auto it = empreintes_.constFind(clenom(nom));
    if (it == empreintes_.cend())
        throw Echec("manifeste : ne nomme pas " + texte(nom));
    return *it;
}

Empreinte sha256octets(const QByteArray& contenu)
{
    initialisersodium();
    Empreinte e{};
    crypto_hash_sha256(e.data(), octets(contenu), static_cast<unsigned long long>(contenu.size()));
    return e;
}

Empreinte sha256fd(int fd)
{
    initialisersodium();
    crypto_hash_sha256_state etat;
    crypto_hash_sha256_init(&etat);
    std::array<unsigned char, std::size_t{64} * 1024> bloc;
    for (;;) {
        // Reading starts at fd's current offset. EINTR retries the same read, any other error
        // throws with strerror's text, and 0 marks the end.
        const ssize_t n = ::read(fd, bloc.data(), bloc.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Echec(std::string("empreinte : lecture impossible : ") + std::strerror(errno));
        }
        if (n == 0)
            break;
        crypto_hash_sha256_update(&etat, bloc.data(), static_cast<unsigned long long>(n));
    }
    Empreinte e{};
    crypto_hash_sha256_final(&etat, e.data());
    return e;
}

void verifierfichier(const Manifeste& manifeste, const QString& nom, int fd)
{
    // The entry is looked up first, so a name the manifest lacks throws before fd is touched. The
    // rewind makes the digest cover the whole file, whatever was read from it before.
    const Empreinte attendue = manifeste.empreinte(nom);
    if (::lseek(fd, 0, SEEK_SET) < 0)
        throw Echec(std::string("empreinte : retour au début impossible : ") + std::strerror(errno));
    const Empreinte lue = sha256fd(fd);
    // sodium_memcmp compares in time independent of where the digests differ.
    if (sodium_memcmp(lue.data(), attendue.data(), lue.size()) != 0)
        throw Echec("empreinte : " + texte(nom) + " ne correspond pas au manifeste");
}

} // namespace velorine
