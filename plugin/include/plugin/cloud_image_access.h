#pragma once
// Network access for pages that show cloud media: requests to the cloud's
// image hosts carry the user's token in an Authorization header, so the
// token never appears in an address a page can read, log or leak.
//
// Threads: lives on the GUI thread; setToken and setHosts may be called from
// any thread (m_mutex guards the token and the hosts).
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <mutex>

class CloudImageAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    // hosts: the cloud's image hosts (exact, case ignored).
    explicit CloudImageAccessManager(const QStringList& hosts, QObject* parent = nullptr);

    void setToken(const QString& token);
    void setHosts(const QStringList& hosts);
    // The request as sent: with "Authorization: Bearer" for an https request
    // to one of the hosts while a token is set; unchanged otherwise.
    QNetworkRequest prepared(const QNetworkRequest& request);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override;

private:
    QStringList m_hosts;
    std::mutex m_mutex;
    QString m_token;
};
