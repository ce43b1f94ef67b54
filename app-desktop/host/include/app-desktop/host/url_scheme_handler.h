#pragma once
// Resource keys ("qrc-login:path") and their roots: a key becomes a file-access
// search-path prefix for its root, and URLs whose scheme is a key redirect to
// the root. ":/" (built-in resources) is kept as "qrc:". Main thread only.
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <map>

class QWebEngineUrlRequestJob;

class KavexUrlSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit KavexUrlSchemeHandler(QObject* parent = nullptr) : QWebEngineUrlSchemeHandler(parent) {}
    void addMapping(QString key, QString root);
    // Answers a key URL's request with the redirect below; no profile has the
    // handler installed, so only callers that hand it a job reach this.
    void requestStarted(QWebEngineUrlRequestJob* job) override;
    // The redirect of a key URL; the URL itself when its scheme is no key.
    QUrl redirect(const QUrl& url) const;
    QString root(const QString& key) const;

private:
    std::map<QString, QString> m_map;
};
