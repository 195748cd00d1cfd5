#include "platform/lignetransfert.h"

#include "platform/transfert.h"

#include <QByteArray>
#include <QStringList>

namespace velorine {

QString lignetransfert(CURL* e, const QString& adresse, const char* echec)
{
    QStringList details;
    if (e) {
        long code = 0;
        long version = 0;
        long connexions = 0;
        const char* protocole = nullptr;
        curl_off_t octets = 0;
        curl_off_t duree = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
        curl_easy_getinfo(e, CURLINFO_HTTP_VERSION, &version);
        curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connexions);
        curl_easy_getinfo(e, CURLINFO_SCHEME, &protocole);
        curl_easy_getinfo(e, CURLINFO_SIZE_DOWNLOAD_T, &octets);
        curl_easy_getinfo(e, CURLINFO_TOTAL_TIME_T, &duree);
        const QByteArray schema = QByteArray(protocole ? protocole : "").toUpper();
        if (code != 0 && schema.startsWith("HTTP")) {
            const char* versions[] = {"HTTP", "HTTP/1.0", "HTTP/1.1", "HTTP/2", "HTTP/3"};
            const bool connue = version >= 0 && version < 5;
            details << QStringLiteral("%1 %2").arg(QLatin1String(connue ? versions[version] : "HTTP")).arg(code);
        } else if (code != 0) {
            details << QStringLiteral("%1 %2").arg(QLatin1String(schema)).arg(code);
        }
        details << QStringLiteral("%1 octets").arg(octets)
                << QStringLiteral("%1 s").arg(static_cast<double>(duree) / 1e6, 0, 'f', 3);
        // An FTP fetch opens its own data connection, which libcurl counts:
        // the connection reused, or not, is the control connection (the
        // login). Through an HTTP proxy there is no data connection.
        const long donnees = schema == "FTP" && version == 0 ? 1 : 0;
        if ((code != 0 || octets > 0) && schema != "FILE")
            details << (connexions <= donnees ? QStringLiteral("connexion réutilisée")
                                              : QStringLiteral("nouvelle connexion"));
    }
    // A list's address never writes control characters to the terminal,
    // nor its password to a log.
    QString ligne = adressemontree(adresse) + QStringLiteral(": ");
    if (echec)
        ligne += QStringLiteral("échec : ") + QString::fromUtf8(echec)
                 + (details.isEmpty() ? QString() : QStringLiteral(" (") + details.join(QStringLiteral(", ")) + u')');
    else
        ligne += details.join(QStringLiteral(", "));
    return ligne;
}

} // namespace velorine
