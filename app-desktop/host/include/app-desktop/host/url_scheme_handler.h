#pragma once
// Resource keys ("qrc-login:path") and their roots: a key becomes a file-access
// search-path prefix for its root, and URLs whose scheme is a key redirect to
// the root. ":/" (built-in resources) is kept as "qrc:". Main thread only.
#include <QObject>
#include <QString>
#include <QUrl>

#include <map>

class KavexUrlSchemeHandler : public QObject {
    Q_OBJECT
public:
    explicit KavexUrlSchemeHandler(QObject* parent = nullptr) : QObject(parent) {}
    void addMapping(QString key, QString root);
    // The redirect of a key URL; the URL itself when its scheme is no key.
    QUrl redirect(const QUrl& url) const;
    QString root(const QString& key) const;

private:
    std::map<QString, QString> m_map;
};
