/*
 * Adds a bearer token to outgoing requests, but only to https requests for a listed host; all
 * others pass unchanged. createRequest() sends each request through prepared(), which works on
 * copies of the token and host list taken under the mutex, so the setters may run on another
 * thread.
 */
#include "plugin/cloud_image_access.h"

CloudImageAccessManager::CloudImageAccessManager(const QStringList& hosts, QObject* parent)
    : QNetworkAccessManager(parent) {
    setHosts(hosts);
}

void CloudImageAccessManager::setHosts(const QStringList& hosts) {
    QStringList lowered;
    for (const QString& h : hosts)
        lowered << h.toLower();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hosts = lowered;
}

void CloudImageAccessManager::setToken(const QString& token) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_token = token;
}

QNetworkRequest CloudImageAccessManager::prepared(const QNetworkRequest& request) {
    QString token;
    QStringList hosts;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        token = m_token;
        hosts = m_hosts;
    }
    const QUrl url = request.url();
    // Hosts match as whole names in lower case, so a listed host does not cover its subdomains.
    if (token.isEmpty() || url.scheme().compare("https", Qt::CaseInsensitive) != 0 ||
        !hosts.contains(url.host().toLower()))
        return request;
    QNetworkRequest out(request);
    out.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return out;
}

QNetworkReply* CloudImageAccessManager::createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) {
    return QNetworkAccessManager::createRequest(op, prepared(request), data);
}
