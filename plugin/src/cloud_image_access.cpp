#include "plugin/cloud_image_access.h"

CloudImageAccessManager::CloudImageAccessManager(const QStringList& hosts, QObject* parent)
    : QNetworkAccessManager(parent) {
    for (const QString& h : hosts)
        m_hosts << h.toLower();
}

void CloudImageAccessManager::setToken(const QString& token) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_token = token;
}

QNetworkRequest CloudImageAccessManager::prepared(const QNetworkRequest& request) {
    QString token;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        token = m_token;
    }
    const QUrl url = request.url();
    if (token.isEmpty() || url.scheme().compare("https", Qt::CaseInsensitive) != 0 ||
        !m_hosts.contains(url.host().toLower()))
        return request;
    QNetworkRequest out(request);
    out.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return out;
}

QNetworkReply* CloudImageAccessManager::createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) {
    return QNetworkAccessManager::createRequest(op, prepared(request), data);
}
