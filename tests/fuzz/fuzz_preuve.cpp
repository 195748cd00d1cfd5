// The proof of origin's readers on any bytes: a signature file, then a NUL,
// then the message it signs (a manifest). The same bytes are read as a public
// key file, and the signature's part as a trusted comment's fields. Nothing
// may crash; a manifest that reads names each of its lines; fields that read
// are well-formed, and read the same once written back.

#include "commun.h"
#include "base/echec.h"
#include "records/preuve.h"

using namespace velorine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* octets, std::size_t taille)
{
    static const ClePublique cle = lirecle("untrusted comment: minisign public key 20EFD0E7F4E8BA07\n"
                                           "RWQHuuj059DvIG32awkpLkE9EfxOHeLX6eOn85c/hFDVORb6l/mNpOIE\n");
    const QByteArray entree(reinterpret_cast<const char*>(octets), static_cast<qsizetype>(taille));
    const qsizetype nul = entree.indexOf('\0');
    const QByteArray signature = nul < 0 ? entree : entree.left(nul);
    const QByteArray message = nul < 0 ? QByteArray() : entree.mid(nul + 1);

    try {
        lirecle(entree);
    } catch (const Echec&) {
    }
    try {
        verifiersignature(cle, message, signature);
    } catch (const Echec&) {
    }
    try {
        const Engagement e = lireengagement(QString::fromUtf8(signature));
        if (!motvalide(e.produit) || !motvalide(e.canal) || e.version < 0 || !e.expire.isValid())
            std::abort();
        const QString ecrit = QStringLiteral("produit=%1 canal=%2 version=%3 expire=%4")
                                  .arg(e.produit, e.canal)
                                  .arg(e.version)
                                  .arg(e.expire.toString(Qt::ISODate));
        const Engagement relu = lireengagement(ecrit);
        if (relu.produit != e.produit || relu.canal != e.canal || relu.version != e.version || relu.expire != e.expire)
            std::abort();
    } catch (const Echec&) {
    }
    try {
        const Manifeste m = Manifeste::lire(message);
        qsizetype lignes = 0;
        for (QByteArray ligne : message.split('\n')) {
            if (ligne.endsWith('\r'))
                ligne.chop(1);
            if (ligne.isEmpty())
                continue;
            ++lignes;
            if (!m.contient(QString::fromUtf8(ligne.mid(66))))
                std::abort();
        }
        if (lignes != m.taille())
            std::abort();
    } catch (const Echec&) {
    }
    return 0;
}
