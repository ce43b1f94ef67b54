#pragma once
// The player plug-in's page in the host's window, the plug-in's bus on a test
// broker, the media library's plug-in beside it for its dialogs: media shown as
// the media library asks for them, page script, and the page's topics recorded.
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app-desktop/host/kavex_host_impl.h"
#include "lib-desktop-veduviruvuz/app_opengl_widget.h"
#include "lib-desktop-veduviruvuz/kavex_engine_plugin.h"
#include "testsupport/testsupport.h"
#include "catalog_test_host.h"
#include "qt_fixture.h"

namespace playerview {

// Runs the event loop, sleeping between looks, until pred holds or timeoutMs passed; returns pred().
// Long waits leave the processor to the services and workers they wait for.
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
    if (pred()) return true;
    QEventLoop loop;
    QTimer look, limit;
    bool met = false;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if ((met = pred())) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    look.start(25);
    limit.setSingleShot(true);
    limit.start(timeoutMs);
    loop.exec();
    return met || pred();
}

constexpr const char* kPlayerName = "KavexPlayerPlugin";
constexpr const char* kModel = "KavexApp.controller.models.player";

inline QString text(const QJsonValue& v) {
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// What the media library sends the player for one medium of its context.
inline QJsonObject showRequest(const QJsonObject& medium, const QJsonArray& context) {
    QJsonArray zemis;
    for (const QJsonValue& m : context) zemis.append(m.toObject().value("zemi"));
    return {{"zemi", medium.value("zemi")},
            {"current_context_zemis", zemis},
            {"current_context_metadata", context},
            {"autoplay", false},
            {"autorotate", false},
            {"clipmode", false},
            {"analyticsInfo", QJsonObject{{"action_origin_id", "KavexMediaModel2"}}}};
}

class PlayerPage {
public:
    explicit PlayerPage(int brokerPort) {
        hosttest::captureQtMessages();
        m_host = catalogtest::makePageHost(m_programs, m_settings, brokerPort,
                                           {{kPlayerName, PLAYER_PLUGIN}, {"KavexCatalogPlugin", CATALOG_PLUGIN}});
        m_plugin = m_host->getPlugin(kPlayerName);
    }
    ~PlayerPage() {
        m_host.reset();
        qInstallMessageHandler(nullptr);
    }

    KavexHostImpl* host() const { return m_host.get(); }
    KavexPlugin* plugin() const { return m_plugin; }
    // The library's own copy of the class: matched by name.
    KavexEnginePlugin* shell() const {
        QWidget* w = m_plugin ? m_plugin->getWidget() : nullptr;
        return w && w->inherits("KavexEnginePlugin") ? static_cast<KavexEnginePlugin*>(w) : nullptr;
    }
    AppOpenGLWidget* output() const { return shell() ? shell()->outputWidget() : nullptr; }
    QWebFrame* frame() const { return qobject_cast<QWebView*>(m_plugin->getWidget())->page()->mainFrame(); }
    QVariant js(const QString& script) const { return frame()->evaluateJavaScript(script); }
    QString log() const { return hosttest::capturedMessages().join("\n"); }
    bool logged(const QString& part) const { return !hosttest::capturedMessages().filter(part).isEmpty(); }

    // Shows the medium: the first time through the host (page load, uiReady, show), later as the
    // host shows a plug-in whose page is loaded. True once the model holds it (and, for what the
    // engine plays, its play list).
    bool show(const QJsonObject& request, int timeoutMs = 60000) {
        const QString config = text(request);
        if (!m_shown) {
            m_shown = true;
            m_host->resize(1280, 800);
            m_host->show();
            if (m_host->showPluginWidget(kPlayerName, config, false) != 0) return false;
        } else {
            m_plugin->showPlugin(config);
        }
        const QString zemi = request.value("zemi").toString();
        return hosttest::processUntil([&] {
            return js(QString("(function () { var m = window.KavexApp && KavexApp.controller && %1;"
                              " return !!m && !!m.source && m.source.zemi === '%2' &&"
                              " (m.source.type === 'photo' || !!m.playlist); })()")
                          .arg(kModel, zemi))
                .toBool();
        }, timeoutMs) && settle();
    }

    // Waits until what the page published so far has reached its subscribers, and what they
    // published in turn, a few levels down: its timers fire in order, so a new one firing means the
    // earlier ones did. Input given before that would meet views that have not heard of the medium yet.
    bool settle() const {
        js("window.kzSettled = false; (function next(n) { setTimeout(function () {"
           " if (n > 0) next(n - 1); else kzSettled = true; }, 0); })(4)");
        return hosttest::processUntil([&] { return js("window.kzSettled").toBool(); }, 20000);
    }

    // From now on the page (shown once) keeps what each topic carries.
    void record(const std::vector<std::string>& topics) {
        for (const std::string& t : topics)
            js(QString("(function (t) { window.kzSeen = window.kzSeen || {}; if (kzSeen[t]) return; kzSeen[t] = [];"
                       " KavexApp.subscribe(t, function (d) { kzSeen[t].push(JSON.parse(JSON.stringify("
                       "d === undefined ? null : d))); }); })('%1')")
                   .arg(QString::fromStdString(t)));
    }
    QJsonArray seen(const std::string& topic) const {
        const QString json = js(QString("JSON.stringify((window.kzSeen || {})['%1'] || [])").arg(QString::fromStdString(topic)))
                                 .toString();
        return QJsonDocument::fromJson(json.toUtf8()).array();
    }
    void clearSeen() { js("Object.keys(window.kzSeen || {}).forEach(function (t) { kzSeen[t] = []; })"); }
    // Waits for the n-th message of a recorded topic; empty when it did not come.
    QJsonValue waitSeen(const std::string& topic, int n = 1, int timeoutMs = 60000) const {
        QJsonArray all;
        waitFor([&] { return (all = seen(topic)).size() >= n; }, timeoutMs);
        return all.size() >= n ? all.at(n - 1) : QJsonValue();
    }
    // A mouse click at the middle of the first element the selector finds, as the user gives it,
    // once the page has settled; true when there was such an element to click.
    bool click(const QString& selector) const {
        if (!settle()) return false;
        const QStringList r = js(QString("(function () { var e = document.querySelector('%1'); if (!e) return '';"
                                         " var b = e.getBoundingClientRect(); if (!b.width || !b.height) return '';"
                                         " return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)]"
                                         ".join(','); })()")
                                      .arg(selector))
                                  .toString()
                                  .split(',');
        if (r.size() != 2) return false;
        const QPoint at(r[0].toInt(), r[1].toInt());
        QWidget* view = m_plugin->getWidget();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, view->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &e);
        }
        return settle();
    }
    void publish(const QString& topic, const QString& json) const {
        js(QString("KavexApp.publish('%1', %2, true)").arg(topic, json));
    }

private:
    kztest::TempDir m_programs, m_settings;
    std::unique_ptr<KavexHostImpl> m_host;
    KavexPlugin* m_plugin = nullptr;
    bool m_shown = false;
};

}  // namespace playerview
