#pragma once
// Proof of origin: the publisher signs, with minisign, a manifest of SHA-256
// sums of the update list and of every file it names; the updater checks the
// signature against the publisher's public key, then each file against the
// manifest. Every byte of the key, the signature and the manifest is hostile
// until checked: sizes are bounded, base64 is strict, lengths are exact.
//
// The public key file (minisign -G):
//     untrusted comment: <text>
//     base64("Ed" || key id (8) || Ed25519 public key (32))
// The signature file (minisign -S):
//     untrusted comment: <text>
//     base64(algorithm (2) || key id (8) || signature (64))
//     trusted comment: <text>
//     base64(global signature (64))
// where the algorithm "Ed" signs the message itself and "ED" signs its
// BLAKE2b-512 hash, and the global signature signs the signature bytes
// followed by the trusted comment's text.
//
// The manifest is in sha256sum's format, UTF-8, one "HEX64  NAME" or
// "HEX64 *NAME" per line, NAME being the Windows name of a file of the list
// ("\" or "/" separating folders, letter case not mattering) and LISTE.MAJ
// standing for the list itself.
//
// The trusted comment says what the signature is for: a line of
// blank-separated key=value fields,
//     produit=velorine canal=principal version=1767225600 expire=2027-01-31
// produit: the product; canal: the channel (optional, "principal" when
// absent); version: a whole number that grows with each list signed (the
// signing time in seconds serves); expire: the last day, in UTC, on which
// the list may be used. Other fields are ignored, so that a publisher may
// add some.

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace velorine {

// The name under which the manifest holds the update list itself.
inline constexpr char nomlisteprouvee[] = "LISTE.MAJ";

// The bounds on what is read, with the bounded reads (lecturebornee.h).
inline constexpr qint64 taillemaxcle = 4096;
inline constexpr qint64 taillemaxsignature = 4096;
inline constexpr qint64 taillemaxmanifeste = qint64{1024} * 1024;

using Empreinte = std::array<std::uint8_t, 32>;

// The channel of a signature without canal=.
inline constexpr char canalprincipal[] = "principal";

// What a signature commits its manifest to, read from its trusted comment.
struct Engagement {
    QString produit;
    QString canal;
    long long version = 0;
    QDate expire;
};

// Whether texte is one word that may name a product or a channel: 1 to 64
// ASCII letters, digits, "-", "_" or ".".
bool motvalide(const QString& texte);

// Reads a trusted comment's fields. Throws Echec when produit, version or
// expire is missing, when a field is given twice or has a malformed value
// (version: 1 to 18 digits; expire: AAAA-MM-JJ, a real date; produit and
// canal: one word); the reason asks the publisher to sign again.
Engagement lireengagement(const QString& commentaire);

struct ClePublique {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> cle{};
};

// Reads a minisign public key file's content. Throws Echec.
ClePublique lirecle(const QByteArray& contenu);

// Checks a minisign signature file's content (signature and global
// signature) over message with cle. Returns the trusted comment's text.
// Throws Echec, in particular when the key id is not cle's.
QString verifiersignature(const ClePublique& cle, const QByteArray& message, const QByteArray& signature);

// The manifest: the expected SHA-256 of each name.
class Manifeste {
public:
    // Reads a manifest's content. Throws Echec on a malformed line, a digest
    // that is not 64 hexadecimal digits, an empty or refused name, or a name
    // given twice (in any case or separator).
    static Manifeste lire(const QByteArray& contenu);

    // The expected digest of the Windows name nom. Throws Echec when the
    // manifest does not name it.
    Empreinte empreinte(const QString& nom) const;

    bool contient(const QString& nom) const;
    qsizetype taille() const { return empreintes_.size(); }

    // What the signature that proved the manifest commits it to; none for
    // a manifest read without its signature.
    const std::optional<Engagement>& engagement() const { return engagement_; }
    void engager(const Engagement& e) { engagement_ = e; }

    // The SHA-256 of the manifest's own content.
    const Empreinte& empreintecontenu() const { return contenu_; }

private:
    QHash<QString, Empreinte> empreintes_;
    Empreinte contenu_{};
    std::optional<Engagement> engagement_;
};

// The key under which a Windows name is compared: "\" becomes "/", empty and
// "." parts are dropped, letter case is folded.
QString clenom(const QString& nom);

// The SHA-256 of what remains to read from fd, read in blocks to its end.
// Throws Echec on a read error.
Empreinte sha256fd(int fd);

// Reads fd from its start and checks its SHA-256 against the manifest's
// entry for the Windows name nom. Throws Echec on a mismatch, a missing
// entry or a read error.
void verifierfichier(const Manifeste& manifeste, const QString& nom, int fd);

// The SHA-256 of contenu.
Empreinte sha256octets(const QByteArray& contenu);

} // namespace velorine
