#pragma once
// An in-memory transfer engine for the tests of step order and messages,
// where a real server adds nothing to what they check (ninja's
// VirtualFileSystem plays this part for its builds). It serves bytes and
// validators from a table, records every request, fails on demand, and tells
// the states a fetch goes through as the real engine does: the states of an
// HTTP fetch up to "receiving the data", then "disconnecting",
// "disconnected" and "response complete"; the error state before a failure
// of the transfer; none after a cancel or a failure of the sink. The engine's
// own tests and the end-to-end tests keep their real loopback servers.

#include "platform/transfert.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace velorine::test {

class TransfertMemoire : public Transfert {
public:
    // What a fetch of an address meets, on demand.
    enum class Panne {
        Aucune,
        Echec,      // the transfer cannot be carried out (connection refused)
        Coupure,    // the connection drops after apres bytes of the body
        Annulation, // a cancel arrives after apres bytes of the body
    };

    // A fetch asked of the engine: its address, where it comes from, and
    // what its sink asked (a range, conditions).
    struct Demande {
        QString adresse;
        Provenance provenance;
        Requete requete;
    };

    // adresse serves octets with these validators (their length is the
    // bytes'); an address not served is answered as a missing file.
    void servir(const QString& adresse, const QByteArray& octets, Validateurs validateurs = {})
    {
        validateurs.longueur = octets.size();
        table_[adresse] = Fichier{octets, validateurs};
    }
    void retirer(const QString& adresse) { table_.remove(adresse); }
    // Serves nothing any more.
    void vider() { table_.clear(); }
    // The next fetches of adresse meet panne.
    void echouer(const QString& adresse, Panne panne, long long apres = 0) { pannes_[adresse] = {panne, apres}; }

    // The requests that reached a server, in order, as its log shows them:
    // "GET /path".
    QStringList journal() const
    {
        QStringList r;
        for (const Demande& d : demandes) {
            const QUrl url(d.adresse);
            if (!url.host().isEmpty())
                r << QStringLiteral("GET ") + url.path();
        }
        return r;
    }

    void ouvrirurl(const QString& adresse, Provenance provenance, Puits& puits, SuiviTransfert& suivi) override
    {
        if (encours_)
            throw Echec("un transfert est déjà en cours");
        encours_ = true;
        annule_ = false;
        struct Fin {
            bool& encours;
            ~Fin() { encours = false; }
        } fin{encours_};

        const Requete requete = puits.entamer();
        demandes.push_back({adresse, provenance, requete});
        const QString schema = QUrl(adresse).scheme().toLower();
        if (provenance == Provenance::Liste && schema != u"http" && schema != u"https" && schema != u"ftp") {
            suivi.etatchange(EtatTransfert::Erreur);
            throw Echec("adresse refusée dans une liste : " + adressemontree(adresse).toStdString());
        }
        if (schema != u"file" && QUrl(adresse).host().isEmpty()) {
            suivi.etatchange(EtatTransfert::Erreur);
            throw Echec("URL using bad/illegal format or missing URL");
        }

        const auto [panne, apres] = pannes_.value(adresse, {Panne::Aucune, 0});
        if (panne == Panne::Echec) {
            for (EtatTransfert e : {EtatTransfert::Recherche, EtatTransfert::HoteTrouve, EtatTransfert::Connexion})
                suivi.etatchange(e);
            suivi.etatchange(EtatTransfert::Erreur);
            throw Echec("Couldn't connect to server");
        }
        for (int e = static_cast<int>(EtatTransfert::Recherche); e <= static_cast<int>(EtatTransfert::Reponse); ++e)
            suivi.etatchange(static_cast<EtatTransfert>(e));
        const auto trouve = table_.constFind(adresse);
        if (trouve == table_.constEnd()) {
            suivi.etatchange(EtatTransfert::Erreur);
            throw EchecAbsent("statut HTTP 404");
        }
        const Fichier f = *trouve; // a copy: a test may serve again meanwhile

        const bool memefichier = (!requete.si.etag.isEmpty() && requete.si.etag == f.validateurs.etag)
                                 || (requete.si.etag.isEmpty() && f.validateurs.etag.isEmpty()
                                     && requete.si.datemodif >= 0 && requete.si.datemodif == f.validateurs.datemodif);
        if (requete.sichange && memefichier) {
            aupuits([&] {
                puits.validateurs(f.validateurs);
                puits.inchange();
            });
            terminer(suivi);
            return;
        }
        // The rest of the file, when it is still the one the sink holds the
        // start of; the whole file otherwise.
        long long debut = 0;
        if (requete.debut > 0) {
            if (memefichier && f.validateurs.plages && requete.debut <= f.octets.size())
                debut = requete.debut;
            else
                aupuits([&] { puits.recommencer(); });
        }
        aupuits([&] { puits.validateurs(f.validateurs); });
        suivi.etatchange(EtatTransfert::Reception);
        const long long total = f.octets.size();
        long long envoye = debut;
        for (;;) {
            long long morceau = std::min<long long>(taillemorceau, total - envoye);
            if (panne != Panne::Aucune)
                morceau = std::min(morceau, std::max(0LL, debut + apres - envoye));
            if (morceau > 0) {
                aupuits([&] { puits.ecrire(f.octets.constData() + envoye, static_cast<std::size_t>(morceau)); });
                envoye += morceau;
                suivi.progression(envoye, total);
            }
            if (pendant)
                pendant(adresse, envoye);
            if (annule_ || (panne == Panne::Annulation && envoye >= debut + apres)) {
                ++annulations;
                throw Echec("annulé");
            }
            if (panne == Panne::Coupure && envoye >= debut + apres) {
                suivi.etatchange(EtatTransfert::Erreur);
                throw Echec("Transferred a partial file");
            }
            if (envoye >= total)
                break;
        }
        terminer(suivi);
    }

    // Cancels the fetch in progress; does nothing when none runs.
    void annuler() override
    {
        if (encours_)
            annule_ = true;
    }

    std::vector<Demande> demandes;
    int annulations = 0; // fetches that ended cancelled
    qsizetype taillemorceau = 64 * 1024;
    // Runs after each piece of the body has gone to the sink (and once for
    // an empty body), as the event loop does while a real fetch waits:
    // where a test presses "Annuler".
    std::function<void(const QString& adresse, long long recus)> pendant;

private:
    struct Fichier {
        QByteArray octets;
        Validateurs validateurs;
    };
    struct Defaut {
        Panne panne;
        long long apres;
    };

    // A call into the sink: its failure is a failure to write, and the
    // status line keeps the last state the transfer reached.
    template <typename F>
    static void aupuits(F&& appel)
    {
        try {
            appel();
        } catch (const std::exception& e) {
            throw EchecPuits(e.what());
        }
    }

    static void terminer(SuiviTransfert& suivi)
    {
        for (EtatTransfert e : {EtatTransfert::Deconnexion, EtatTransfert::Deconnecte, EtatTransfert::Termine})
            suivi.etatchange(e);
    }

    QMap<QString, Fichier> table_;
    QMap<QString, Defaut> pannes_;
    bool encours_ = false;
    bool annule_ = false;
};

} // namespace velorine::test
