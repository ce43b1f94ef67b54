#include "app-desktop/host/url_scheme_handler.h"

#include <QDebug>
#include <QDir>
#include <QWebEngineUrlRequestJob>

void KavexUrlSchemeHandler::addMapping(QString key, QString root) {
    QDir::addSearchPath(key, root);
    if (root == ":/") root = "qrc:";
    m_map[key] = root;
    // No profile ever has this handler installed, so the default profile's answer would always
    // be another handler: it is not asked, which would make that profile at start-up for nothing.
    qDebug() << "Installing Url Scheme Handler:";
    qDebug().noquote() << "\t" + key + " -> " + root;
}

QString KavexUrlSchemeHandler::root(const QString& key) const {
    auto it = m_map.find(key);
    return it == m_map.end() ? QString() : it->second;
}

QUrl KavexUrlSchemeHandler::redirect(const QUrl& url) const {
    auto it = m_map.find(url.scheme());
    if (it == m_map.end()) {
        qDebug() << "Url redirect requested unnecessarily!";
        qDebug().noquote() << "\t" + url.toString();
        return url;
    }
    QUrl to = QUrl(it->second + url.path(QUrl::FullyDecoded), QUrl::TolerantMode);
    qDebug() << "Url redirect performed!";
    qDebug().noquote() << "\t" + url.toString() + " -> " + to.toString();
    return to;
}

void KavexUrlSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (job) job->redirect(redirect(job->requestUrl()));
}
