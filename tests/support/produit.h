#pragma once
// A product folder as the updater finds it: TEMPO.QZS, whose record 24 holds
// the current update level, and PARANET.LST, whose record 7 holds the
// address of the update list; and the level read back after a run.

#include "dossiers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace velorine::test {

// TEMPO.QZS in dossier with niveau as the text of record 24 (" 2" for level
// 2); record 1 holds reglages, the product's own settings, when given, so
// that a test can see that the run left it alone.
inline void ecrireniveau(const QString& dossier, const QString& niveau, const QString& reglages = QString())
{
    QStringList enregs(24);
    enregs[0] = reglages;
    enregs[23] = niveau;
    ecrirefichier(dossier + QStringLiteral("/TEMPO.QZS"), fichierenregistrements(enregs));
}

// PARANET.LST in dossier with adresse as the text of record 7.
inline void ecrireadresse(const QString& dossier, const QString& adresse)
{
    ecrirefichier(dossier + QStringLiteral("/PARANET.LST"), fichierenregistrements({"", "", "", "", "", "", adresse}));
}

// A product at level niveau whose update list is at adresse.
inline void ecrireproduit(const QString& dossier, const QString& niveau, const QString& adresse,
                          const QString& reglages = QString())
{
    ecrireniveau(dossier, niveau, reglages);
    ecrireadresse(dossier, adresse);
}

// A VELORINE.EXE in dossier that only notes it was started, by creating
// DEMARRE beside itself.
inline void ecrirelanceurtemoin(const QString& dossier)
{
    const QString lanceur = dossier + QStringLiteral("/VELORINE.EXE");
    ecrirefichier(lanceur, "#!/bin/sh\ntouch \"$(dirname \"$0\")/DEMARRE\"\n");
    ::chmod(QFile::encodeName(lanceur).constData(), 0755);
}

// The text of record 24 of TEMPO.QZS in dossier, as the updater wrote it.
inline QString niveaulu(const QString& dossier)
{
    const QByteArray r = lirefichier(dossier + QStringLiteral("/TEMPO.QZS")).mid(23 * 128, 128);
    if (r.size() < 2)
        return QString();
    return QString::fromLatin1(r.mid(2, static_cast<unsigned char>(r[0])));
}

// A fresh temporary folder holding a product folder, whose VELORINE.EXE
// only notes it was started (ecrirelanceurtemoin), and a folder cle, the
// removable disk that holds the update files.
struct ProduitEtCle {
    ProduitEtCle()
    {
        QDir(racine.path()).mkpath(QStringLiteral("cle"));
        QDir(racine.path()).mkpath(QStringLiteral("produit"));
        ecrirelanceurtemoin(produit());
    }
    QString produit() const { return racine.filePath(QStringLiteral("produit")); }
    QString cle() const { return racine.filePath(QStringLiteral("cle")); }

    QTemporaryDir racine;
};

// A fresh temporary folder holding a product folder and the publisher's web
// folder.
struct ProduitEtWeb {
    ProduitEtWeb()
    {
        QDir().mkpath(produit);
        QDir().mkpath(web);
    }
    bool prets() const { return racine.isValid() && QFileInfo(produit).isDir() && QFileInfo(web).isDir(); }

    QTemporaryDir racine;
    QString produit = racine.filePath(QStringLiteral("produit"));
    QString web = racine.filePath(QStringLiteral("web"));
};

} // namespace velorine::test
