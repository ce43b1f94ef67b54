#include "app-desktop/host/url_scheme_handler.h"

#include <QDebug>
#include <QDir>
#include <QWebEngineUrlRequestJob>

void KavexUrlSchemeHandler::addMapping(QString key, QString root) {
    QDir::addSearchPath(key, root);
    if (root == ":/") root = "qrc:";
    m_map[key] = root;
}

QString KavexUrlSchemeHandler::root(const QString& key) const {
    auto it = m_map.find(key);
    return it == m_map.end() ? QString() : it->second;
}

QUrl KavexUrlSchemeHandler::redirect(const QUrl& url) const {
    auto it = m_map.find(url.scheme());
    if (it == m_map.end()) {
        qDebug() << "Url redirect requested unnecessarily!";
        qDebug() << "\t" << url;
        return url;
    }
    QUrl to = QUrl(it->second + url.path(QUrl::FullyDecoded), QUrl::TolerantMode);
    qDebug() << "Url redirect performed!";
    qDebug() << "\t" << url << "->" << to;
    return to;
}

void KavexUrlSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (job) job->redirect(redirect(job->requestUrl()));
}
