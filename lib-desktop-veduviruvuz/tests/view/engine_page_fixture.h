#pragma once
// An engine plug-in's page (the player's or the storyteller's) in the host's
// window, the plug-in's bus on a test broker, other page plug-ins beside it
// (the media library for its dialogs): the page's script, input as the user
// gives it, and the page's topics recorded.
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QRect>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app-desktop/host/kavex_host_impl.h"
#include "plugin/settings_proxy_qt.h"
#include "lib-desktop-veduviruvuz/app_opengl_widget.h"
#include "lib-desktop-veduviruvuz/kavex_engine_plugin.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/testsupport.h"
#include "testsupport/xvfb/x_window.h"
#include "catalog_test_host.h"
#include "qt_fixture.h"

namespace pageview {

inline QString text(const QJsonValue& v) {
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

using hosttest::waitFor;

// The host's window with, when asked for, the settings object that the host gives its pages once it
// has its services (tests start none).
class PageHost : public KavexHostImpl {
public:
    using KavexHostImpl::KavexHostImpl;
    QObject* settingsObject() override { return m_pageSettings ? m_pageSettings : KavexHostImpl::settingsObject(); }
    void setPageSettings(QObject* settings) { m_pageSettings = settings; }

private:
    QObject* m_pageSettings = nullptr;
};

class EnginePage {
public:
    // plugins: {name, library}; the first is the page's own, the others are loaded beside it.
    EnginePage(int brokerPort, const std::vector<std::pair<std::string, std::string>>& plugins)
        : m_name(QString::fromStdString(plugins.front().first)), m_brokerPort(brokerPort) {
        hosttest::captureQtMessages();
        m_host = catalogtest::makePageHost<PageHost>(m_programs, m_settings, brokerPort, plugins);
        m_plugin = m_host->getPlugin(m_name);
    }
    virtual ~EnginePage() {
        m_host.reset();
        m_settingsProxy.reset();
        if (m_settingsBus) m_settingsBus->disconnect();
        qInstallMessageHandler(nullptr);
    }
    EnginePage(const EnginePage&) = delete;
    EnginePage& operator=(const EnginePage&) = delete;

    PageHost* host() const { return m_host.get(); }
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

    // Before the page first opens: the pages get the host's settings object, on the test's broker and
    // reading the host's settings folder (settingsFolder()).
    bool provideSettings() {
        m_settingsBus = std::make_unique<KXMsgBus>("zmr-settings", "127.0.0.1", m_brokerPort);
        m_settingsProxy = std::make_unique<SettingsProxyQt>(m_settingsBus.get(), m_settings.path());
        m_host->setPageSettings(m_settingsProxy.get());
        return m_settingsBus->connect() == 0;
    }
    const std::string& settingsFolder() const { return m_settings.path(); }

    // Shows the page with the configuration: the first time through the host (page load, uiReady,
    // show) in its 1280 by 800 window, later as the host shows a plug-in whose page is loaded.
    bool open(const QString& config) {
        if (!m_shown) {
            m_shown = true;
            m_host->resize(1280, 800);
            m_host->show();
            return m_host->showPluginWidget(m_name, config, false) == 0;
        }
        m_plugin->showPlugin(config);
        return true;
    }

    // Waits until what the page published so far has reached its subscribers, and what they
    // published in turn, a few levels down: its timers fire in order, so a new one firing means the
    // earlier ones did. Input given before that would meet views that have not heard of the last change yet.
    bool settle() const {
        js("window.kzSettled = false; (function next(n) { setTimeout(function () {"
           " if (n > 0) next(n - 1); else kzSettled = true; }, 0); })(4)");
        return hosttest::processUntil([&] { return js("window.kzSettled").toBool(); }, 20000);
    }

    // From now on the page keeps what each topic carries.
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

    // The middle of the first element the selector finds, in the view's coordinates, once the page
    // has settled; false when there is no such element or it has no size.
    bool centreOf(const QString& selector, QPoint* at) const {
        if (!settle()) return false;
        return pointIn(selector, 0.5, 0.5, at);
    }
    // The point at the fractions (fx, fy) of the element's width and height.
    bool pointIn(const QString& selector, double fx, double fy, QPoint* at) const {
        const QStringList r = js(QString("(function () { var e = document.querySelector('%1'); if (!e) return '';"
                                         " var b = e.getBoundingClientRect(); if (!b.width || !b.height) return '';"
                                         " return [Math.round(b.left + b.width * %2), Math.round(b.top + b.height * %3)]"
                                         ".join(','); })()")
                                      .arg(selector)
                                      .arg(fx)
                                      .arg(fy))
                                  .toString()
                                  .split(',');
        if (r.size() != 2) return false;
        *at = QPoint(r[0].toInt(), r[1].toInt());
        return true;
    }
    // A mouse click at the middle of the first element the selector finds, as the user gives it;
    // true when there was such an element to click.
    bool click(const QString& selector) const {
        QPoint at;
        return centreOf(selector, &at) && clickAt(at);
    }
    bool clickAt(const QPoint& at) const {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, view()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view(), &e);
        }
        return settle();
    }
    // The pointer moved to the point with no button down.
    void moveTo(const QPoint& at) const {
        QMouseEvent e(QEvent::MouseMove, at, view()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view(), &e);
    }
    // The element's rectangle in the host's window: its page rectangle moved by the view's own place there
    // (below the menu bar and any frame around the view); empty when there is no such element.
    QRect inWindow(const QString& selector) const {
        const QStringList r = js(QString("(function () { var e = document.querySelector('%1'); if (!e) return '';"
                                         " var b = e.getBoundingClientRect();"
                                         " return [b.left, b.top, b.width, b.height].join(','); })()")
                                     .arg(selector))
                                  .toString()
                                  .split(',');
        if (r.size() != 4) return {};
        const QPoint origin = view()->mapTo(view()->window(), QPoint(0, 0));
        return QRect(origin.x() + qRound(r[0].toDouble()), origin.y() + qRound(r[1].toDouble()),
                     qRound(r[2].toDouble()), qRound(r[3].toDouble()));
    }
    // How often the recorded "modelSetPlayhead" positions rose from one to the next.
    int playheadRises() const {
        const QJsonArray all = seen("modelSetPlayhead");
        int n = 0;
        for (int i = 1; i < all.size(); ++i)
            if (all[i].toObject().value("position").toDouble() > all[i - 1].toObject().value("position").toDouble()) ++n;
        return n;
    }
    // The native output's carrier window as the X server sees it.
    kztest::XWindow carrier() const { return kztest::xwininfo(uintptr_t(output()->carrier()->winId())); }
    bool carrierIs(const std::string& mapState) const {
        return hosttest::processUntil([&] { return carrier().mapState == mapState; }, 20000);
    }
    // Where the page's output area lies in the host's window, as a viewable carrier over it would.
    kztest::XWindow outputArea() const {
        const QRect r = inWindow("#KavexOpenGLContainer");
        if (r.isEmpty()) return {};
        return {r.x(), r.y(), r.width(), r.height(), "IsViewable"};
    }
    void publish(const QString& topic, const QString& json) const {
        js(QString("KavexApp.publish('%1', %2, true)").arg(topic, json));
    }

private:
    QWidget* view() const { return m_plugin->getWidget(); }

    QString m_name;
    int m_brokerPort;
    kztest::TempDir m_programs, m_settings;
    std::unique_ptr<KXMsgBus> m_settingsBus;
    std::unique_ptr<SettingsProxyQt> m_settingsProxy;
    std::unique_ptr<PageHost> m_host;
    KavexPlugin* m_plugin = nullptr;
    bool m_shown = false;
};

}  // namespace pageview
