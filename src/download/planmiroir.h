#pragma once
// The plan of a run of a room's mirror: the version it makes, every file of
// the publisher's list once with the address it comes from, and the
// mirror's own list pointing into the new version.

#include "base/echec.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace velorine {

// One file of the mirror.
struct Fichier {
    QString relatif; // its path in the mirror
    QString adresse; // the publisher's address: the last group's that names it
};

// What a run of the mirror in dossier makes.
struct PlanMiroir {
    QString dossier;                 // the mirror's folder
    std::optional<long long> servie; // the version served; none for a first run
    long long numero = 0;            // the version this run makes
    QString version;                 // its folder, "version-N"
    QString ancienne;                // the folder of the version served; empty when none
    std::vector<Fichier> fichiers;   // every file of every group, once
    QStringList nouvelle;            // the mirror's list

    // The path in the mirror's folder of the file at relatif of the new
    // version.
    QString dans(const QString& relatif) const { return version + u'/' + relatif; }
};

// A list the mirror cannot take: a refused name, or an address in the
// mirror too long for a record (quoi: the name or the address).
class EchecListe : public Echec {
public:
    EchecListe(bool adresse, const QString& quoi) : Echec(quoi.toStdString()), adresse(adresse), quoi(quoi) {}
    bool adresse;
    QString quoi;
};

// The names the mirror keeps for itself: a list naming one of them is
// refused rather than let a file stand in for the list or its proof.
bool nomreserve(const QString& relatif);

// The plan of the run that brings the mirror in dossier, whose room finds
// it at adressebase, up to date with the publisher's list liste (its
// entries). The files: every group, whatever its level, as room machines
// are at different levels; a name given twice (in any case) is one file,
// fetched from the last group naming it, as an update run ends with that
// one. Groups without a readable level are never fetched by any machine and
// stay as they are. Reads the mirror's folder, writes nothing. Throws
// EchecListe.
PlanMiroir planifiermiroir(const QString& dossier, const QString& adressebase, const QStringList& liste);

} // namespace velorine
