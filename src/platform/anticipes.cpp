#include "platform/anticipes.h"

#include "platform/sessioncurl.h"

namespace velorine {

Anticipes::Anticipes() = default;

Anticipes::~Anticipes() = default;

void Anticipes::ajouter(std::unique_ptr<Session> s)
{
    if (unaparun_.contains(s->serveur))
        return;
    sessions_.push_back(std::move(s));
}

Prise Anticipes::prendre(const QString& adresse, Provenance provenance, Puits& puits)
{
    Prise prise;
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (&(*it)->puits != &puits)
            continue;
        const bool meme = (*it)->adresse == adresse && (*it)->provenance == provenance;
        if (meme)
            prise.session = std::move(*it);
        sessions_.erase(it);
        if (!meme)
            puits.recommencer();
        break;
    }
    if (!prise.session)
        return prise;
    // A file that is no longer the one whose start the sink holds (FTP: its
    // date; a part of another length) is fetched whole.
    switch (prise.session->issue()) {
    case Issue::EnCours:
    case Issue::Complete:
        break;
    case Issue::AChanger:
        prise.session.reset();
        puits.recommencer();
        prise.entier = true;
        break;
    default:
        // Stopped at its first byte, an FTP file found unchanged ahead
        // counts as failed too: fetched again at its turn.
        unaparun_.insert(prise.session->serveur);
        prise.session.reset();
        puits.recommencer();
        break;
    }
    return prise;
}

bool Anticipes::arreter(const QByteArray& serveur)
{
    bool arretes = false;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if ((*it)->serveur != serveur) {
            ++it;
            continue;
        }
        Puits& puits = (*it)->puits;
        it = sessions_.erase(it);
        puits.recommencer();
        arretes = true;
    }
    if (arretes)
        unaparun_.insert(serveur);
    return arretes;
}

void Anticipes::annuler()
{
    for (const auto& s : sessions_)
        s->arreter(Arret::Annule);
}

void Anticipes::vider()
{
    sessions_.clear();
}

} // namespace velorine
