// The page check: every page in the host's window, on an X server of the test's own (Xvfb, Mesa's llvmpipe),
// in its main states, against the real services on one broker: the media library empty and with 50 items
// (clips and stills made by ffmpeg), its context menu and dialogs, the alert drawer and a notification, the
// player with a clip and a photo, the storyteller with a story (its moment editor and outros), the OS player,
// settings, sign-in and sign-up, the devices page with a card camera, and a pop-up in the browser engine. Each state is read at 1280x800 and 1920x1080 in English and at 1280x800 in the
// language whose texts are the longest (a second run of this program on the same services): the page's own
// layout (page_check.js) must show no text under 4.5:1 contrast, no control without a label, nothing outside
// the window or under another control, and no click target under 24x24. A PNG of every state is saved in
// the build folder's "page-check" (or $KZ_PAGE_CHECK_DIR), which scripts/screenshots.sh fills on demand.
#include <QAction>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QScreen>
#include <QToolTip>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The media fixtures name a member "slots", which Qt's headers make a macro.
#pragma push_macro("slots")
#undef slots
#include "testsupport/media/media_fixtures.h"
#pragma pop_macro("slots")

#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/platform/user_settings.h"
#include "app-desktop/host/menus.h"
#include "app-desktop/host/modal_web_popup.h"
#include "https_popup_fixture.h"
#include "story_page_fixture.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/service_program.h"
#include "testsupport/xvfb/xvfb_application.h"

namespace {

namespace fs = std::filesystem;
using hosttest::processUntil;

constexpr const char* kCatalog = "KavexCatalogPlugin";
constexpr const char* kPlayer = "KavexPlayerPlugin";
constexpr const char* kStory = "KavexStoryPlugin";
constexpr const char* kSettings = "KavexSettingsPlugin";
constexpr const char* kLogin = "KavexLoginPlugin";
constexpr const char* kDevices = "KavexDevicesPlugin";
constexpr const char* kOSPlayer = "KavexOSPlayerPlugin";
constexpr const char* kCardSource = "/dev/kz-page-check-card";
constexpr int kLibrarySize = 50;
constexpr int kStills = 5;

// What the child run of the language check is told: the broker, the language, and the parent's home and
// XDG folders (the services' data and the thumbnails the pages show live there).
constexpr const char* kPortVariable = "KZ_PAGE_CHECK_PORT";
constexpr const char* kLanguageVariable = "KZ_PAGE_CHECK_LANGUAGE";
constexpr const char* kFolderVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                            "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

std::string pictureFolder() {
    if (const char* d = std::getenv("KZ_PAGE_CHECK_DIR"); d && *d) return d;
    if (const char* b = std::getenv("KZ_BUILD_DIR"); b && *b) return std::string(b) + "/page-check";
    return fs::current_path().string() + "/page-check";
}

// The language (of the ten) whose page texts are the longest, counted over every page's translation files.
std::string longestLanguage() {
    std::map<std::string, size_t> length;
    std::function<size_t(const QJsonValue&)> count = [&](const QJsonValue& v) -> size_t {
        size_t n = 0;
        if (v.isString()) return size_t(v.toString().size());
        if (v.isObject())
            for (const QJsonValue& m : v.toObject()) n += count(m);
        if (v.isArray())
            for (const QJsonValue& m : v.toArray()) n += count(m);
        return n;
    };
    for (const char* folder : {"app-desktop/host/web/kavex/js", "lib-desktop-catalog/web", "lib-desktop-player/web",
                               "lib-desktop-veduviruvuz/web", "lib-desktop-settings/web", "lib-desktop-login/web",
                               "lib-desktop-device/web"})
        for (const auto& f : fs::recursive_directory_iterator(std::string(PAGE_TRANSLATIONS) + "/" + folder)) {
            const std::string name = f.path().filename().string();
            const size_t at = name.find(".i18n.");
            if (at == std::string::npos || name.size() < at + 8) continue;
            const std::string language = name.substr(at + 6, 2);
            if (language == "en") continue;
            length[language] +=
                count(QJsonDocument::fromJson(QByteArray::fromStdString(kztest::readFile(f.path().string()))).object());
        }
    std::string best;
    for (const auto& [language, n] : length)
        if (best.empty() || n > length[best]) best = language;
    return best;
}

QString text(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// The host's window with every page plug-in, on the run's broker, read state by state.
class Tour {
public:
    Tour(int brokerPort, std::string language, std::vector<QSize> sizes)
        : m_port(brokerPort), m_language(std::move(language)), m_sizes(std::move(sizes)), m_script(QString::fromStdString(
                                                                          kztest::readFile(PAGE_CHECK_SCRIPT))) {
        hosttest::captureQtMessages();
        m_host = catalogtest::makePageHost<pageview::PageHost>(
            m_programs, m_settings, brokerPort,
            {{kCatalog, CATALOG_PLUGIN}, {kPlayer, PLAYER_PLUGIN}, {kStory, STORY_PLUGIN}, {kSettings, SETTINGS_PLUGIN},
             {kLogin, LOGIN_PLUGIN}, {kDevices, DEVICES_PLUGIN}, {kOSPlayer, OSPLAYER_PLUGIN}});
        m_settingsBus = std::make_unique<KXMsgBus>("page-check-settings", "127.0.0.1", brokerPort);
        m_settingsProxy = std::make_unique<SettingsProxyQt>(m_settingsBus.get(), m_settings.path());
        m_host->setPageSettings(m_settingsProxy.get());
        m_ready = m_settingsBus->connect() == 0;
        // Someone is signed in, as the identity service would tell the host: every page may be shown.
        m_host->identityAnswered(true);
        fs::create_directories(pictureFolder());
    }
    ~Tour() {
        m_host.reset();
        m_settingsProxy.reset();
        if (m_settingsBus) m_settingsBus->disconnect();
        qInstallMessageHandler(nullptr);
    }
    Tour(const Tour&) = delete;
    Tour& operator=(const Tour&) = delete;

    bool ready() const { return m_ready; }
    int port() const { return m_port; }
    // The host's menu item of that id, as the page's catalogue made it.
    QAction* menuItem(const char* id) const {
        MenuBuilder* menus = m_host->findChild<MenuBuilder*>();
        return menus ? menus->action(id) : nullptr;
    }
    void signedIn(bool in) { m_host->identityAnswered(in); }
    std::string current() const { return m_host->currentPlugin() ? m_host->currentPlugin()->name() : ""; }
    const std::string& language() const { return m_language; }
    const std::vector<std::string>& failures() const { return m_failures; }
    QString log() const { return hosttest::capturedMessages().join("\n"); }

    // A step of the tour that must hold; the tour goes on either way, and a failed step is reported.
    bool expect(bool ok, const std::string& what) {
        if (!ok) m_failures.push_back("[" + m_language + "] " + what);
        return ok;
    }

    // Shows the page as the host shows a plug-in; true once its page reported ready.
    bool open(const char* plugin, const QJsonObject& config = {}) {
        if (!m_shown) {
            m_shown = true;
            resize(m_sizes.front());
            m_host->show();
        }
        if (m_host->currentPlugin() == m_host->getPlugin(plugin))
            m_host->getPlugin(plugin)->showPlugin(text(config));
        else if (m_host->showPluginWidget(plugin, text(config), false) != 0)
            return false;
        return shown(plugin);
    }
    // The plug-in's page is in the window and ready.
    bool shown(const char* plugin, int timeoutMs = 90000) {
        const bool ok = expect(pageview::waitFor([&] {
            KavexPlugin* p = m_host->getPlugin(plugin);
            return m_host->currentPlugin() == p && p->isUILoaded() &&
                   hosttest::pluginShown(plugin);
        }, timeoutMs) && settle(), std::string("the page of ") + plugin + " is shown");
        if (ok && m_pagesRead.insert(plugin).second) readPageObjects(plugin);
        return ok;
    }
    // Every page object (a host object on the page's window) with the members the engine offers the page,
    // over every page shown so far: what the page tests' fakes may offer.
    const std::map<std::string, std::set<std::string>>& pageObjects() const { return m_pageObjects; }

    QWebView* view() const {
        KavexPlugin* p = m_host->currentPlugin();
        return p ? qobject_cast<QWebView*>(p->getWidget()) : nullptr;
    }
    QVariant js(const QString& script) const {
        QWebView* v = view();
        return v ? v->page()->mainFrame()->evaluateJavaScript(script) : QVariant();
    }
    bool until(const QString& condition, const std::string& what, int timeoutMs = 30000) {
        return expect(pageview::waitFor([&] { return js("!!(" + condition + ")").toBool(); }, timeoutMs) && settle(),
                      what);
    }
    bool hashIs(const QString& hash, int timeoutMs = 20000) {
        return until("location.hash === '" + hash + "'", "the page targets " + hash.toStdString(), timeoutMs);
    }
    // What the page published so far has reached its subscribers, a few levels down, and its fades are over.
    bool settle() {
        js("window.kzSettled = false; (function next(n) { setTimeout(function () {"
           " if (n > 0) next(n - 1); else kzSettled = true; }, 0); })(6)");
        return processUntil([&] { return js("window.kzSettled").toBool(); }, 20000) &&
               processUntil([&] { return js("!(window.jQuery && jQuery(':animated').length)").toBool(); }, 20000);
    }
    void publish(const QString& topic, const QString& json = "{}") { js("KavexApp.publish('" + topic + "', " + json + ", true)"); }
    void key(Qt::Key k) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(type, k, Qt::NoModifier);
            QCoreApplication::sendEvent(view(), &e);
        }
        settle();
    }
    // The tooltip the window shows when the pointer rests on the element (empty when none shows).
    QString tooltipOf(const QString& selector) {
        const QStringList r = js("(function () { var e = document.querySelector(\"" + selector + "\"); if (!e) return '';"
                                 " var b = e.getBoundingClientRect(); return [Math.round(b.left + b.width / 2),"
                                 " Math.round(b.top + b.height / 2)].join(','); })()").toString().split(',');
        if (r.size() != 2) return QString();
        // The X server's own pointer, as the user moves it: Qt then decides by itself whether a tooltip is due.
        const QPoint at = view()->mapToGlobal(QPoint(r[0].toInt(), r[1].toInt()));
        QToolTip::hideText();
        kztest::runCommand({"xdotool", "mousemove", std::to_string(at.x() + 3), std::to_string(at.y() + 3)});
        processUntil([] { return false; }, 100);
        kztest::runCommand({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y())});
        processUntil([] { return QToolTip::isVisible(); }, 4000);
        QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        // The engine hands its tooltips over as rich text.
        text.remove(QRegularExpression("<[^>]*>"));
        return text.trimmed();
    }
    // Letters typed into the focused field, as the keyboard gives them.
    void type(const QString& letters) {
        for (const QChar c : letters)
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent e(type, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(view(), &e);
            }
        settle();
    }
    // A mouse click at the middle of the first element the selector finds, as the user gives it.
    bool click(const QString& selector) {
        const QStringList r = js("(function () { var e = document.querySelector(\"" + selector + "\"); if (!e) return '';"
                                 " var b = e.getBoundingClientRect(); if (!b.width || !b.height) return '';"
                                 " return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)].join(','); })()")
                                  .toString()
                                  .split(',');
        if (!expect(r.size() == 2, "there is " + selector.toStdString() + " to click")) return false;
        const QPoint at(r[0].toInt(), r[1].toInt());
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, view()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view(), &e);
        }
        return settle();
    }
    // Escape closes the open modal: the page no longer targets it.
    void escapeCloses(const QString& hash) {
        key(Qt::Key_Escape);
        expect(pageview::waitFor([&] { return js("location.hash").toString() != hash; }, 10000),
               "Escape closes " + hash.toStdString());
        // A dialog Escape could not close is closed for the next state.
        if (js("location.hash").toString() == hash) js("location.hash = '#close'");
        settle();
    }

    // Reads the shown state at every size and saves its pictures.
    void check(const std::string& state) {
        for (const QSize& size : m_sizes) {
            resize(size);
            // Pictures the page loads (thumbnails) have come in.
            pageview::waitFor([&] {
                return js("Array.prototype.every.call(document.images, function (i) {"
                          " return !i.getAttribute('src') || i.complete; })").toBool();
            }, 10000);
            settle();
            const std::string name = state + "-" + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                                     "-" + m_language;
            const QJsonObject read = QJsonDocument::fromJson(js(m_script).toString().toUtf8()).object();
            QGuiApplication::primaryScreen()->grabWindow(m_host->winId()).save(
                QString::fromStdString(pictureFolder() + "/" + name + ".png"), "PNG");
            report(name, read);
        }
        resize(m_sizes.front());
    }
    const std::vector<std::string>& pictures() const { return m_pictures; }
    pageview::PageHost* host() const { return m_host.get(); }

    // The pop-up over the window (the browser engine): its frame's close control and the page's layout, read
    // by the same script; one picture at the first size.
    void checkPopup(const std::string& state) {
        KXModalWebPopup* popup = m_host->popup();
        if (!expect(popup && popup->view(), state + ": a pop-up is open")) return;
        QPushButton* close = popup->closeButton();
        expect(close && !close->accessibleName().isEmpty() && !close->toolTip().isEmpty(),
               state + ": the pop-up's close control has a label and a tooltip");
        expect(close && close->width() >= 24 && close->height() >= 24, state + ": the pop-up's close control is a target");
        QString json;
        bool done = false;
        popup->view()->page()->runJavaScript(m_script, [&](const QVariant& v) {
            json = v.toString();
            done = true;
        });
        processUntil([&] { return done; }, 20000);
        const std::string name = state + "-" + std::to_string(m_sizes.front().width()) + "x" +
                                 std::to_string(m_sizes.front().height()) + "-" + m_language;
        // The engine draws its page off the window system: its own picture, once drawn, goes over the window's.
        QImage page;
        processUntil([&] {
            page = popup->view()->grab().toImage();
            for (int y = 0; y < page.height(); y += 4)
                for (int x = 0; x < page.width(); x += 4)
                    if (page.pixel(x, y) != 0xffffffff) return true;
            return false;
        }, 10000);
        QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(m_host->winId());
        {
            QPainter painter(&picture);
            painter.drawImage(popup->view()->mapTo(m_host.get(), QPoint(0, 0)), page);
        }
        picture.save(QString::fromStdString(pictureFolder() + "/" + name + ".png"), "PNG");
        report(name, QJsonDocument::fromJson(json.toUtf8()).object());
    }

private:
    // What the page check script read, as failures of the state.
    void report(const std::string& name, const QJsonObject& read) {
        const QJsonArray problems = read.value("problems").toArray();
        const int controls = read.value("checked").toObject().value("controls").toInt();
        std::string listed;
        for (const QJsonValue& p : problems) {
            const QJsonObject o = p.toObject();
            listed += "\n    " + o.value("kind").toString().toStdString() + ": " + o.value("element").toString().toStdString() +
                      " " + o.value("detail").toString().toStdString();
        }
        expect(!read.isEmpty(), name + ": the page's layout was read");
        expect(controls > 0, name + ": the page shows controls");
        expect(problems.isEmpty(), name + ":" + listed);
        m_pictures.push_back(name);
    }

    // Of the plug-in's own page (a page that hands over at once is read all the same).
    void readPageObjects(const char* plugin) {
        QWebView* page = qobject_cast<QWebView*>(m_host->getPlugin(plugin)->getWidget());
        if (!page) return;
        const QString read = page->page()->mainFrame()->evaluateJavaScript(
            "(function () { var out = {}; for (var name in window) { var o; try { o = window[name]; } catch (e) { continue; }"
            " if (!o || typeof o !== 'object' || typeof o.deleteLater !== 'function' || !o.destroyed ||"
            " typeof o.destroyed.connect !== 'function') continue;"
            " var members = []; for (var m in o) { var n = /^([A-Za-z_][A-Za-z0-9_]*)(\\(|$)/.exec(m);"
            " if (n && members.indexOf(n[1]) < 0) members.push(n[1]); }"
            " out[name] = members; } return JSON.stringify(out); })()").toString();
        const QJsonObject objects = QJsonDocument::fromJson(read.toUtf8()).object();
        for (auto it = objects.begin(); it != objects.end(); ++it)
            for (const QJsonValue& m : it.value().toArray())
                m_pageObjects[it.key().toStdString()].insert(m.toString().toStdString());
    }

    void resize(const QSize& size) {
        if (m_host->size() == size) return;
        m_host->move(0, 0);
        m_host->resize(size);
        processUntil([&] { return view() && view()->window()->size() == size; }, 5000);
        settle();
    }

    int m_port;
    std::string m_language;
    std::vector<QSize> m_sizes;
    QString m_script;
    kztest::TempDir m_programs, m_settings;
    std::unique_ptr<pageview::PageHost> m_host;
    std::unique_ptr<KXMsgBus> m_settingsBus;
    std::unique_ptr<SettingsProxyQt> m_settingsProxy;
    bool m_ready = false;
    bool m_shown = false;
    std::vector<std::string> m_failures;
    std::vector<std::string> m_pictures;
    std::map<std::string, std::set<std::string>> m_pageObjects;
    std::set<std::string> m_pagesRead;
};

// The media library's page model's records, as the page holds them.
const QString kRecords = "KavexApp.classes.KavexMediaModel2.instance.allRecords()";

const QString kShown = "(function (e) { return !!e && getComputedStyle(e).display !== 'none' && e.offsetWidth > 0; })"
                       "(document.querySelector(\"%1\"))";

// "Show me how" under "Connect Your Camera" shows how, in the page.
void showMeHow(Tour& t) {
    if (t.click(".media-grid--show-how") && t.hashIs("#how-to-connect-modal")) {
        t.expect(t.js("document.querySelectorAll('#how-to-connect-modal .how-to-connect--steps li').length").toInt() == 3,
                 "the camera's two ways in and the import are shown");
        t.check("library-how-to-connect");
        t.escapeCloses("#how-to-connect-modal");
    }
}

// Typing a password shows its rules without moving the fields below it; the terms line reads as a sentence.
void createAccountFieldsStayPut(Tour& t) {
    const QString top = "Math.round(document.querySelector(\"%1\").getBoundingClientRect().top)";
    const QString confirm = "[data-signup-field=password_confirm]", agree = "[data-signup-field=agree]";
    const int confirmTop = t.js(top.arg(confirm)).toInt(), agreeTop = t.js(top.arg(agree)).toInt();
    t.click("[data-signup-field=password]");
    t.type("abc1");
    t.expect(t.js(kShown.arg(".password--rules")).toBool() &&
                 t.js("getComputedStyle(document.querySelector('.password--rules')).visibility").toString() == "visible",
             "the password's rules show while it is typed");
    t.expect(t.js(top.arg(confirm)).toInt() == confirmTop && t.js(top.arg(agree)).toInt() == agreeTop,
             "the fields below the password stay where they were");
    if (t.language() == "en")
        t.expect(t.js("document.querySelector('[data-address=terms]').parentNode.textContent.replace(/\\s+/g, ' ').trim()")
                         .toString() == "I acknowledge the Terms of Service and the Privacy Policy",
                 "the terms line names both documents in one sentence");
    t.check("sign-up-password");
    t.js("(function (i) { i.value = ''; i.dispatchEvent(new KeyboardEvent('keyup')); })"
         "(document.querySelector('[data-signup-field=password]'))");
}

// Icon-only buttons show their name as a tooltip when the pointer rests on them, the same name they give
// assistive technology (their label, else their text).
void namedOnHover(Tour& t, std::initializer_list<const char*> buttons) {
    for (const char* button : buttons) {
        const QString tip = t.tooltipOf(button);
        const QString name = t.js(QString("(function (e) { return (e.getAttribute('aria-label') || e.innerText)"
                                          ".replace(/\\s+/g, ' ').trim(); })(document.querySelector('%1'))").arg(button))
                                 .toString();
        t.expect(!tip.isEmpty() && tip == name, std::string(button) + " shows its name \"" + name.toStdString() +
                                                    "\" as a tooltip: \"" + tip.toStdString() + "\"");
    }
}

// The devices page leads back to the library: the header's back button, and View > Media.
void waysBackFromDevices(Tour& t) {
    if (!t.expect(t.js(kShown.arg(".KavexUIHeaderBackButton")).toBool(), "the devices page shows the back button")) return;
    t.click(".KavexUIHeaderBackButton");
    t.shown(kCatalog);
    if (!t.open(kDevices)) return;
    QAction* media = t.menuItem("mediaViewMenuItem");
    pageview::waitFor([&] { return media && media->isEnabled(); }, 10000);
    if (t.expect(media && media->isEnabled(), "View > Media is offered on the devices page")) {
        media->trigger();
        t.shown(kCatalog);
    }
}

// The header's account menu opens and closes by mouse and keyboard, and Sign Out signs out: the sign-in page,
// its way back, and the library's header offering Sign In.
void accountMenu(Tour& t) {
    if (!t.open(kCatalog)) return;
    const QString open = kShown.arg(".user-menu--drop-down");
    if (!t.until(kShown.arg(".user-menu--arrow"), "the header shows the signed-in user")) return;
    namedOnHover(t, {".KavexUIAlertButton", ".KavexUISettingsButton"});
    t.expect(!t.js(open).toBool(), "the account menu starts closed");
    if (t.click(".KavexUIHeaderUserInfo") && t.until(open, "a click on the name opens the account menu"))
        t.check("library-account-menu");
    t.key(Qt::Key_Escape);
    t.until("!" + open, "Escape closes the account menu");
    t.click(".user-menu--arrow");
    t.until(open, "a click on the arrow opens it");
    t.click(".user-menu--arrow");
    t.until("!" + open, "a second click closes it");
    t.click(".KavexUIHeaderUserInfo");
    t.until(open, "the name opens it again");
    t.click(".media-grid--day");
    t.until("!" + open, "a click elsewhere closes it");
    t.js("document.querySelector('.KavexUIHeaderUserInfo').focus()");
    t.key(Qt::Key_Return);
    t.until(open + " && document.activeElement === document.querySelector('.KavexUIAccountSettingsButton')",
            "Enter on the name opens it with its first item focused");
    t.key(Qt::Key_Escape);
    t.until("!" + open + " && document.activeElement === document.querySelector('.KavexUIHeaderUserInfo')",
            "Escape closes it and gives the focus back to the name");

    // Signing out: the identity service is asked, and its answer (nobody signed in) reaches the pages.
    const std::string statusTopic = "kavex/identity/status/authentication";
    kztest::MqttObserver bus(t.port(), {"kavex/identity/command/logout", statusTopic}, storyview::kUser,
                             storyview::kPassword);
    kztest::ObservedMessage signedIn;
    if (!t.expect(bus.waitForTopic(statusTopic, &signedIn), "the run's sign-in is on the bus")) return;
    t.click(".KavexUIHeaderUserInfo");
    if (!t.until(open, "the account menu opens for Sign Out")) return;
    t.click(".KavexUILogoutButton");
    if (!t.expect(bus.waitForTopic("kavex/identity/command/logout", nullptr, 10000),
                  "Sign Out asks the identity service to sign out"))
        return;
    KXMessageBus::Authentication::KXMsgAuthenticationResp out;
    out.setLoggedIn(false);
    KXMessageBus::Authentication::protectFields(out);
    bus.publish(statusTopic, out.serialize());
    t.signedIn(false);
    if (t.shown(kLogin) &&
        t.until("getComputedStyle(document.querySelector('.view--login')).display !== 'none'", "signed out, the sign-in form shows") &&
        t.expect(t.js(kShown.arg(".login--back")).toBool(), "the sign-in page offers a way back")) {
        t.click(".login--back");
        if (t.shown(kCatalog) && t.until(kShown.arg(".KavexUILoginButton"), "signed out, the header offers Sign In"))
            t.check("library-signed-out");
        t.expect(!t.js(kShown.arg(".user-menu--arrow")).toBool(), "signed out, the account menu is gone");
    }
    // Signed in again for what follows.
    bus.publish(statusTopic, signedIn.bytes, 2, true);
    t.signedIn(true);
    if (t.open(kCatalog)) t.until(kShown.arg(".user-menu--arrow"), "signed in again, the header shows the user");
}

// The states that need the library full and the card in: the same in both languages.
void tourWithMedia(Tour& t) {
    // ---- The media library with its 50 items, its menu and its dialogs.
    t.open(kCatalog);
    t.publish("userChangeView", "'all_media'");
    t.until("document.querySelectorAll('#grid .media-thumb').length === " + QString::number(kLibrarySize),
            "the grid shows the library", 60000);
    // The day headers are written in the page's language.
    if (t.language() != "en")
        t.expect(!t.js("/(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday|January|February|March|April|May|June|"
                       "July|August|September|October|November|December)/.test(document.querySelector('.media-grid--day')"
                       ".textContent)").toBool(),
                 "the day headers are in the language: " +
                     t.js("document.querySelector('.media-grid--day').textContent").toString().toStdString());
    t.check("library");
    // Japanese in a file name is drawn in the page's own type: two different characters give two different
    // pictures (a missing font draws the same empty box for both).
    t.expect(t.js("(function () { var c = document.createElement('canvas'); c.width = 64; c.height = 32;"
                  " var g = c.getContext('2d'); g.font = getComputedStyle(document.body).fontSize + ' ' +"
                  " getComputedStyle(document.body).fontFamily; function ink(t) { g.clearRect(0, 0, 64, 32);"
                  " g.fillText(t, 4, 24); return Array.prototype.join.call(g.getImageData(0, 0, 64, 32).data, ','); }"
                  " var a = ink('\\u65e5'), b = ink('\\u672c'), blank = ink(''); return a !== b && a !== blank; })()")
                 .toBool(),
             "Japanese characters are drawn as themselves");
    // Recently added: the same media grouped by the day they came in.
    t.publish("userChangeView", "'recently_added'");
    if (t.until("document.querySelector('#grid .media-grid--day') && document.querySelectorAll('#grid .media-thumb').length === " +
                    QString::number(kLibrarySize), "the recently added view shows the library", 30000))
        t.check("library-recent");
    t.publish("userChangeView", "'all_media'");
    t.until("document.querySelectorAll('#grid .media-thumb').length === " + QString::number(kLibrarySize),
            "the grid shows the library again", 30000);

    const QString firstThumb = "#grid .media-thumb";
    const QString contextMenu =
        "(function () { var e = document.querySelector('" + firstThumb + "'); var b = e.getBoundingClientRect();"
        " e.dispatchEvent(new MouseEvent('mousedown', {bubbles: true, clientX: b.left + 20, clientY: b.top + 20}));"
        " e.dispatchEvent(new MouseEvent('mouseup', {bubbles: true, clientX: b.left + 20, clientY: b.top + 20}));"
        " e.dispatchEvent(new MouseEvent('click', {bubbles: true, clientX: b.left + 20, clientY: b.top + 20}));"
        " e.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2,"
        " clientX: b.left + 20, clientY: b.top + 20})); })()";
    const QString menuShown = "getComputedStyle(document.getElementById('context-menu')).display !== 'none'";
    auto menuItem = [&](const char* item) {
        t.js(contextMenu);
        if (t.until(menuShown, "the context menu opens"))
            t.js(QString("document.querySelector('#context-menu li[data-item=%1]').click()").arg(item));
        t.settle();
    };
    t.js(contextMenu);
    if (t.until(menuShown, "the context menu opens")) t.check("library-context-menu");
    t.js("KavexApp.molecules['context-menu'].hide()");

    menuItem("show_info");
    if (t.hashIs("#kavex-media-info-modal")) {
        t.check("library-show-info");
        t.escapeCloses("#kavex-media-info-modal");
    }
    menuItem("delete");
    if (t.hashIs("#kavex-media-delete-modal")) {
        // A file of this library goes to the trash; nothing of it is in the cloud.
        if (t.language() == "en")
            t.expect(t.js("document.querySelector('.delete--text').textContent").toString() ==
                         "This file will be moved to the Trash.",
                     "the delete dialog says what happens to a local file");
        t.check("library-delete");
        t.escapeCloses("#kavex-media-delete-modal");
    }
    menuItem("share");
    if (t.hashIs("#kavex-share-dialog-modal")) {
        t.check("library-share");
        // The private link's title and its count: the characters typed out of the limit.
        const QString counter = "document.querySelector('.share--link-counter').textContent";
        if (t.click(".share--destination-privatelink") && t.click(".share--next") &&
            t.until(kShown.arg(".share--link-title"), "the private link asks for its title")) {
            t.click(".share--link-title");
            if (t.language() == "en")
                t.expect(t.js(counter).toString() == "0 / 46 characters", "the empty title counts 0 of 46 characters");
            t.type("Summer");
            if (t.language() == "en")
                t.expect(t.js(counter).toString() == "6 / 46 characters",
                         "six letters count 6 of 46 characters: " + t.js(counter).toString().toStdString());
            t.check("library-share-private-link");
        }
        t.escapeCloses("#kavex-share-dialog-modal");
    }
    t.publish("userEditWatchFolders");
    if (t.hashIs("#watch-folders-modal")) {
        t.check("library-import-media");
        t.js("location.hash = '#close'");
        t.settle();
    }

    // The software update's dialog, as its alert's call to action opens it.
    const QString update = text(QJsonObject{
        {"alert_id", "AAU001"}, {"alert_uuid", "u-update"}, {"clickedIndex", 0},
        {"cta", QJsonArray{QJsonObject{{"reply_topic", "kavex/update/command/download"}, {"message", ""},
                                       {"context", text(QJsonObject{{"Title", "2.4.0"},
                                                                     {"Body", "<ul><li>Faster imports from the card.</li>"
                                                                              "<li>Stories keep their music.</li></ul>"}})}}}}});
    t.publish("userClickedAlertCta", update);
    if (t.hashIs("#update-modal")) {
        t.check("library-software-update");
        t.escapeCloses("#update-modal");
    }

    // ---- Alerts: a notification at the page's edge, then the drawer with alerts of each kind.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    auto alert = [&](const char* id, const char* code, int style, const QJsonObject& params) {
        return QJsonObject{{"id", id}, {"alert_id", code}, {"alert_style", style}, {"generated", now},
                           {"alert_parameters", params}, {"cta", QJsonArray()}};
    };
    const QJsonObject added = alert("a1", "MFS130", 2, {{"current_count", 12}});
    t.publish("modelAddNotification", text(added));
    if (t.until("document.querySelector('.KavexUINotificationList .notification')", "the notification shows")) {
        // The pointer rests on it: it stays while it is read (it goes by itself a few seconds after).
        t.js("(function (n) { [n, n.parentNode].forEach(function (e) { e.dispatchEvent(new MouseEvent('mouseenter')); });"
             " })(document.querySelector('.KavexUINotificationList .notification'))");
        t.check("library-notification");
    }
    const QJsonObject upload = alert("a2", "SS151", 3, {{"current_file_count", 1}, {"total_file_count", 4},
                                                         {"progress_bytes_current", 1610612736.0},
                                                         {"progress_bytes_total", 3221225472.0}});
    const QJsonObject imported =
        alert("a3", "DS114", 2, {{"success_count", 3}, {"total_count", 4}, {"camera_id", "VIRO5"}});
    t.publish("modelUpdatedAlerts", text(QJsonObject{{"alertList", QJsonArray{added, upload, imported}}}));
    t.publish("userClickAlertButton");
    // Open once it has slid in whole.
    if (t.until("document.querySelector('.KavexUIAlertCard.is-open') && document.querySelectorAll('.alert').length >= 2 &&"
                " Math.abs(document.querySelector('.alert-card--drawer').getBoundingClientRect().right -"
                " document.documentElement.clientWidth) < 1",
                "the alert drawer opens with its alerts")) {
        t.check("library-alerts");
        t.key(Qt::Key_Escape);
        t.until("!document.querySelector('.KavexUIAlertCard.is-open')", "Escape closes the alert drawer");
    }

    // ---- The player with a clip: its bar, trim mode, a frame to save and the about box; then a photo.
    const QString clip = t.js(kRecords + ".filter(function (m) { return m.type === 'video'; })[0].zemi").toString();
    const QString photo = t.js(kRecords + ".filter(function (m) { return m.type === 'photo'; })[0].zemi").toString();
    t.publish("userOpenMedia", text(QJsonObject{{"zemi", clip}, {"autoplay", false}}));
    const QString playerHas = "(function (z) { var m = window.KavexApp && KavexApp.controller &&"
                              " KavexApp.controller.models.player; return !!m && !!m.source && m.source.zemi === z &&"
                              " (m.source.type === 'photo' || !!m.playlist); })('%1')";
    if (t.shown(kPlayer) && t.until(playerHas.arg(clip), "the player holds the clip", 60000)) {
        t.check("player");
        namedOnHover(t, {".player-button--play", ".player-button--info", ".player-button--rotate"});
        if (t.click(".KavexUIPlayerClipButton button") && t.until("document.querySelector('.trimming')", "trim mode")) {
            t.check("player-clip");
            t.click(".KavexUIPlayerClipCancel button");
        }
        if (t.click(".KavexUIPlayerExtractFrameButton button") && t.hashIs("#frame-save-modal")) {
            t.check("player-extract-frame");
            t.escapeCloses("#frame-save-modal");
        }
        // A call to action that asks first.
        t.publish("userClickedAlertCta", text(QJsonObject{
            {"alert_id", "MFS128"}, {"alert_uuid", "u-adding"}, {"clickedIndex", 0},
            {"cta", QJsonArray{QJsonObject{{"reply_topic", "kavex/mediafolder/command/cancel"}, {"context", ""},
                                           {"message", ""}}}}}));
        if (t.hashIs("#alert-cta-modal")) {
            t.check("player-alert-confirm");
            t.escapeCloses("#alert-cta-modal");
        }
        t.publish("userClickedMenu", "{action: {objectName: 'aboutMenuItem'}}");
        if (t.hashIs("#about-zmr-modal")) {
            t.check("player-about");
            t.escapeCloses("#about-zmr-modal");
        }
        t.publish("userSwitchApp", "{target: 'KavexCatalogPlugin', data: {}}");
    }
    if (t.shown(kCatalog)) {
        t.publish("userOpenMedia", text(QJsonObject{{"zemi", photo}, {"autoplay", false}}));
        if (t.shown(kPlayer) && t.until(playerHas.arg(photo), "the player holds the photo", 60000) &&
            t.until("document.querySelector('.photo-viewer--image').complete", "the photo is drawn"))
            t.check("player-photo");
        t.publish("userSwitchApp", "{target: 'KavexCatalogPlugin', data: {}}");
    }

    // ---- The storyteller with three clips and a photo: its first-time dialog, then a story of three moments.
    if (t.shown(kCatalog)) {
        const QString picked =
            t.js("JSON.stringify(" + kRecords + ".filter(function (m) { return m.type === 'video'; }).slice(0, 3)"
                 ".concat(" + kRecords + ".filter(function (m) { return m.type === 'photo'; }).slice(0, 1))"
                 ".map(function (m) { return m.zemi; }))").toString();
        t.publish("userOpenMediaInEditor", "{media: " + picked + ", origin: 'KavexUIMediaContextMenu'}");
    }
    const QString models = "KavexApp.controller.models";
    if (t.shown(kStory) &&
        t.until("window.KavexApp && KavexApp.controller && " + models + ".story && Object.keys(" + models +
                    ".story.metadata).length === 4 && !!" + models + ".music.track",
                "the storyteller holds the media and the song", 120000) &&
        t.hashIs("#story-first-time-modal", 60000)) {
        t.check("story-first-time");
        t.click("#story-first-time .modal--cancel");
        for (int row = 1; row <= 3; ++row) {
            t.click(QString(".source-bin--rows > :nth-child(%1) .source-item--thumbs").arg(row));
            t.until(models + ".storyboard.result.playable_moments.length === " + QString::number(row),
                    "a click marks moment " + std::to_string(row));
        }
        t.check("story");
        if (t.click(".KavexUIStoryReset .story-button") && t.hashIs("#story-reset-modal")) {
            t.check("story-start-over");
            t.escapeCloses("#story-reset-modal");
        }
        // The moment editor and the outros take the edit view's place.
        const QString shownView = "(function (s) { var e = document.querySelector(s); return !!e && e.offsetHeight > 0; })('%1')";
        t.js("document.querySelector('.storyboard--moments .moment--edit').click()");
        if (t.until(shownView.arg(".manual-edit"), "the moment editor opens")) {
            t.check("story-moment-edit");
            t.click(".KavexUIManualEditCancel .story-button");
            t.until(shownView.arg(".story-edit--top"), "the moment editor closes");
        }
        if (t.click(".KavexUIStoryBumpersButton .story-button") && t.until(shownView.arg(".bumpers"), "the outros open")) {
            t.check("story-outros");
            t.click(".KavexUIBumpersCancelButton .story-button");
            t.until(shownView.arg(".story-edit--top"), "the outros close");
        }
        if (t.click(".KavexUIStoryMusicButton .story-button") &&
            t.until("document.querySelector('.story-edit--music') && document.querySelector('.story-edit--music')"
                    ".offsetWidth > 0", "the music list opens")) {
            t.check("story-music");
            t.click(".KavexUIStoryMusicViewCancel .story-button");
        }
    }

    // ---- The OS player with a clip of the library.
    if (t.open(kCatalog)) {
        const QString record = t.js("JSON.stringify(" + kRecords + ".filter(function (m) { return m.type === 'video'; })[1])")
                                   .toString();
        const QJsonObject medium = QJsonDocument::fromJson(record.toUtf8()).object();
        if (t.open(kOSPlayer, {{"zemi", medium.value("zemi")}, {"current_context_zemis", QJsonArray{medium.value("zemi")}},
                               {"current_context_metadata", QJsonArray{medium}}, {"autoplay", false}}) &&
            t.until("KavexApp.controller && KavexApp.controller.models.player && KavexApp.controller.models.player.source",
                    "the OS player holds the clip", 60000))
            t.check("osplayer");
    }

    // ---- Settings, sign-in and sign-up.
    if (t.open(kSettings)) {
        // No share permission is held here: the Sharing box says so instead of standing empty.
        t.until(kShown.arg(".settings--no-permission"), "the Sharing box says no permission is held");
        t.check("settings");
    }
    // Signed out, as a user who has not signed in yet. The page first hears the run's sign-in (the music
    // cloud's) and goes on to the library, as it does for a signed-in user; shown again, it stays on its forms.
    t.signedIn(false);
    if (t.open(kLogin)) {
        pageview::waitFor([&] { return t.current() != kLogin; }, 20000);
        t.open(kLogin);
    }
    if (t.current() == kLogin) {
        if (t.js("getComputedStyle(document.querySelector('.view--welcome')).display !== 'none'").toBool()) {
            t.check("welcome");
            t.click(".welcome--start");
        }
        if (t.until("getComputedStyle(document.querySelector('.view--login')).display !== 'none'", "the sign-in form shows"))
            t.check("sign-in");
        if (t.click(".show-signup") &&
            t.until("getComputedStyle(document.querySelector('.view--signup')).display !== 'none'", "the sign-up form shows")) {
            t.check("sign-up");
            createAccountFieldsStayPut(t);
        }
    }

    t.signedIn(true);

    // ---- The devices page with the card camera, its first-time and settings dialogs.
    if (t.open(kDevices) && t.until("document.querySelector('.devices--name')", "the camera shows", 60000)) {
        const QString dialogShown = "document.querySelector('#device-dialog.is-shown')";
        if (t.js("!!" + dialogShown).toBool()) {
            t.check("devices-first-time");
            t.key(Qt::Key_Escape);
            t.until("!" + dialogShown, "Escape closes the first-time dialog");
        }
        // Once its power level has come in: a card has no battery to read.
        t.until("(function (m) { return !!m && m.connectedIds().some(function (id) {"
                " return typeof m.device(id).camera_battery_level === 'number'; }); })(KavexApp.classes.KavexCameraModel.instance)",
                "the camera's power level has come in");
        t.expect(!t.js("!!document.querySelector('.devices--battery')").toBool(), "a card camera shows no battery level");
        t.check("devices");
        if (t.click(".devices--settings") && t.until(dialogShown, "the camera's settings open")) {
            t.check("devices-settings");
            t.key(Qt::Key_Escape);
            t.until("!" + dialogShown, "Escape closes the camera's settings");
        }
        waysBackFromDevices(t);
    }
    accountMenu(t);
}

// An outside sign-in page in the host's pop-up (the browser engine) over the media library.
void popup(Tour& t) {
    hosttest::TrustedHttpsFake& fake = hosttest::trustedHttpsFake();
    if (!t.expect(fake.caAdded, "the pop-ups' engine trusts the test's server")) return;
    fake.server.route("GET", "/signin", kztest::HttpsFakeAnswer(
        200, "<!DOCTYPE html><html><head><meta charset='utf-8'><style>body { margin: 0; padding: 24px;"
             " font: 15px sans-serif; color: #1b1b1e; background: #ffffff; } label { display: block; margin: 12px 0 4px; }"
             " input { box-sizing: border-box; width: 100%; height: 36px; padding: 0 8px; border: 1px solid #6a6a74; }"
             " button { margin-top: 20px; height: 36px; padding: 0 20px; color: #fff; background: #0b63ce; border: 0; }"
             "</style></head><body><h1>Sign in to share</h1><label for='u'>Email</label><input id='u' type='email'>"
             "<label for='p'>Password</label><input id='p' type='password'><button>Sign in</button></body></html>",
        {{"Content-Type", "text/html; charset=utf-8"}}));
    if (!t.open(kCatalog)) return;
    t.host()->openPopup(QString::fromStdString(fake.server.url("/signin")), 480, 420, true);
    if (t.expect(pageview::waitFor([&] { return t.host()->popup() && t.host()->popup()->isVisible(); }, 60000),
                 "the pop-up shows its page"))
        t.checkPopup("popup-sign-in");
    t.host()->closePopup();
}

// The run's services: broker, media and music services (with the music cloud), the device service
// reading a mount table of the run's own.
class Services {
public:
    ::testing::AssertionResult start() {
        fs::create_directories(m_run.dir().file("by-uuid"));
        setenv("KAVEX_MOUNTINFO", m_table.c_str(), 1);
        setenv("KAVEX_DISK_BY_UUID", m_run.dir().file("by-uuid").c_str(), 1);
        setenv("KAVEX_REMOVABLE_SOURCES", kCardSource, 1);
        mount(false);
        if (auto started = m_run.start(); !started) return started;
        if (!m_device.start(DEVICE_SERVICE_PROGRAM, port(), "kavex/device/status/presence", storyview::kUser,
                            storyview::kPassword))
            return ::testing::AssertionFailure() << "no device service";
        return ::testing::AssertionSuccess();
    }
    ~Services() {
        m_device.kill();
        for (const char* name : {"KAVEX_MOUNTINFO", "KAVEX_DISK_BY_UUID", "KAVEX_REMOVABLE_SOURCES"}) unsetenv(name);
    }
    int port() const { return m_run.port(); }

    // The card camera in or out of the mount table (replaced whole, as the service's watch expects).
    void mount(bool withCard) {
        const std::string card = m_run.dir().file("card");
        if (withCard && !fs::exists(card)) {
            fs::create_directories(card + "/MISC");
            fs::create_directories(card + "/DCIM/100KAVX");
            kztest::writeFile(card + "/MISC/version.txt", "{\"camera type\":\"VIRO5\",\"firmware version\":"
                                                          "\"VR4.02.05.00.00\",\"camera serial number\":\"C7\"}");
            fs::copy_file(kzmedia::cameraClip(1.0), card + "/DCIM/100KAVX/KAVX0101.MP4");
            fs::copy_file(kzmedia::cameraClip(0.5), card + "/DCIM/100KAVX/KAVX0102.MP4");
        }
        std::string table = "1 0 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
        if (withCard) table += "700 1 8:17 / " + card + " rw,nosuid - vfat " + kCardSource + " rw\n";
        kztest::writeFile(m_table + ".next", table);
        std::rename((m_table + ".next").c_str(), m_table.c_str());
    }

    // 45 one-second clips in five looks and 5 stills, made by ffmpeg and added as the media library adds them;
    // true once the library holds them all.
    bool fillLibrary() {
        const std::string folder = m_run.dir().file("media");
        fs::create_directories(folder);
        for (int look = 0; look < 5; ++look) {
            const std::string source = "gradients=s=480x270:r=10:d=9:speed=0.05:seed=" + std::to_string(7 + look * 13);
            if (kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", source, "-c:v", "libx264",
                                    "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", "-f", "segment",
                                    "-segment_time", "1", "-reset_timestamps", "1",
                                    folder + "/KAVX" + std::to_string(look) + "%03d.MP4"})
                    .exitCode != 0)
                return false;
        }
        if (kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                "mandelbrot=s=640x360:r=2", "-frames:v", std::to_string(kStills), "-q:v", "3",
                                folder + "/KAVX9%03d.JPG"})
                .exitCode != 0)
            return false;
        kztest::MqttObserver bus(port(), {}, storyview::kUser, storyview::kPassword);
        int files = 0;
        for (const auto& f : fs::directory_iterator(folder)) {
            const bool still = f.path().extension() == ".JPG";
            KXMessageBus::MediaService::KXMsgAddMediaReq request;
            request.setPath(f.path().string());
            request.setType(still ? "photo" : "video");
            request.setSubtype(still ? "still" : "video");
            if (!bus.publish(request.getDefaultTopic(), request.serialize() + std::string(1, '\0'))) return false;
            ++files;
        }
        return files == kLibrarySize && kztest::eventually([&] {
            return kztest::sqliteNumber(m_run.mediaDatabase(), "SELECT count(*) FROM media") == kLibrarySize;
        }, 120000);
    }

    // Media files added as the media library adds them; true once the library holds that many more.
    bool addMedia(const std::vector<std::pair<std::string, bool>>& files) {
        const int before = kztest::sqliteNumber(m_run.mediaDatabase(), "SELECT count(*) FROM media");
        kztest::MqttObserver bus(port(), {}, storyview::kUser, storyview::kPassword);
        for (const auto& [path, still] : files) {
            KXMessageBus::MediaService::KXMsgAddMediaReq request;
            request.setPath(path);
            request.setType(still ? "photo" : "video");
            request.setSubtype(still ? "still" : "video");
            if (!bus.publish(request.getDefaultTopic(), request.serialize() + std::string(1, '\0'))) return false;
        }
        return kztest::eventually([&] {
            return kztest::sqliteNumber(m_run.mediaDatabase(), "SELECT count(*) FROM media") == before + int(files.size());
        }, 60000);
    }
    std::string folder(const std::string& name) const { return m_run.dir().file(name); }

private:
    storyview::StoryRun m_run;
    std::string m_table = m_run.dir().file("mountinfo");
    kztest::ServiceProgram m_device;
};

// Show Info gives the time a medium was captured, on every road to it: two clips whose camera clock said
// 10:00 and 18:00 (UTC), and a portrait photo taken at 9:30, from the library and from the player.
void showInfoTimes(Tour& t, Services& services) {
    const std::string folder = services.folder("times");
    fs::create_directories(folder);
    struct Made {
        std::string file, time;
        bool still;
    };
    const std::vector<Made> made = {{folder + "/KAVX7001.MP4", "10:00 AM", false},
                                    {folder + "/KAVX7002.MP4", "6:00 PM", false},
                                    {folder + "/KAVX7003.JPG", "9:30 AM", true}};
    for (const auto& [clip, stamp] : {std::pair<std::string, std::string>{made[0].file, "2026-12-27T10:00:00"},
                                      {made[1].file, "2026-12-27T18:00:00Z"}})
        if (!t.expect(kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=10:d=1",
                                          "-c:v", "libx264", "-pix_fmt", "yuv420p", "-metadata", "creation_time=" + stamp,
                                          clip}).exitCode == 0, "ffmpeg makes " + clip))
            return;
    if (!t.expect(kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=360x640",
                                      "-frames:v", "1", made[2].file}).exitCode == 0 &&
                      kztest::runCommand({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=2026:12:27 09:30:00",
                                          "-Orientation=6", "-n", made[2].file}).exitCode == 0,
                  "the portrait photo is made"))
        return;
    std::vector<std::pair<std::string, bool>> files;
    for (const Made& m : made) files.emplace_back(m.file, m.still);
    if (!t.expect(services.addMedia(files), "the library takes the three media") || !t.open(kCatalog)) return;
    const QString zemiOf = kRecords + ".filter(function (m) { return m.file_path === '%1'; }).map(function (m) {"
                                      " return m.zemi; })[0]";
    const QString created = "document.querySelector('.media-info--date').textContent";
    for (const Made& m : made) {
        const QString file = QString::fromStdString(m.file);
        if (!t.until("!!(" + zemiOf.arg(file) + ")", "the library holds " + m.file)) continue;
        const QString zemi = t.js(zemiOf.arg(file)).toString();
        // The library's road: Show Info of the record.
        t.js("KavexApp.classes.KavexMediaModel2.instance.showInfo(KavexApp.classes.KavexMediaModel2.instance.metadata['" +
             zemi + "'])");
        if (t.hashIs("#kavex-media-info-modal"))
            t.expect(t.js(created).toString().endsWith(QString::fromStdString(m.time)),
                     "the library's Show Info of " + m.file + " says " + m.time + ": " + t.js(created).toString().toStdString());
        t.escapeCloses("#kavex-media-info-modal");
        // The player's road: the medium open in the player, Show Info from its menu.
        t.publish("userOpenMedia", text(QJsonObject{{"zemi", zemi}, {"autoplay", false}}));
        if (t.shown(kPlayer) &&
            t.until("KavexApp.controller && KavexApp.controller.models.player && KavexApp.controller.models.player.source"
                    " && KavexApp.controller.models.player.source.zemi === '" + zemi + "'", "the player holds " + m.file, 60000)) {
            t.publish("userClickedMenu", "{action: {objectName: 'showInfoMenuItem'}}");
            if (t.hashIs("#kavex-media-info-modal"))
                t.expect(t.js(created).toString().endsWith(QString::fromStdString(m.time)),
                         "the player's Show Info of " + m.file + " says " + m.time + ": " +
                             t.js(created).toString().toStdString());
            t.escapeCloses("#kavex-media-info-modal");
        }
        t.publish("userSwitchApp", "{target: 'KavexCatalogPlugin', data: {}}");
        t.shown(kCatalog);
    }
}

// The tour in another language: this program again, on the parent's services.
KZTEST_CHILD_ROLE(PageCheckLanguage) {
    std::string why;
    if (!kztest::xvfbApplication(&why)) {
        std::fprintf(stderr, "page check: %s\n", why.c_str());
        return 2;
    }
    setenv("ALSOFT_DRIVERS", "null", 1);
    for (const char* name : kFolderVariables)
        if (const char* v = std::getenv(("KZ_PAGE_CHECK_" + std::string(name)).c_str())) setenv(name, v, 1);
    const char* port = std::getenv(kPortVariable);
    Tour t(port ? std::atoi(port) : 0, std::getenv(kLanguageVariable), {QSize(1280, 800)});
    if (!t.ready()) return 2;
    if (t.open(kCatalog)) {
        t.expect(t.js("ZMRSettings.locale_language").toString().startsWith(QString(std::getenv(kLanguageVariable))),
                 "the pages take the language");
        // The menu bar speaks it too, Help included.
        MenuBuilder* menus = t.host()->findChild<MenuBuilder*>();
        QMenu* help = menus ? menus->menu("helpMenu") : nullptr;
        pageview::waitFor([&] { return (help = menus ? menus->menu("helpMenu") : nullptr) != nullptr; }, 20000);
        t.expect(help && !help->title().isEmpty() && help->title() != "Help" &&
                     help->actions().last()->text() != "About",
                 "the Help menu is in the language: " + (help ? help->title().toStdString() : std::string("none")));
        // No highlighted media: the grid shows the empty library's call to action.
        t.publish("userChangeFilter", "'lumitaged'");
        if (t.until("document.querySelector('.media-grid--empty') && document.querySelector('.media-grid--empty')"
                    ".offsetHeight > 0", "the empty grid shows")) {
            t.check("library-empty");
            showMeHow(t);
        }
        t.publish("userChangeFilter", "'all'");
    }
    tourWithMedia(t);
    for (const std::string& f : t.failures()) std::fprintf(stderr, "%s\n", f.c_str());
    return t.failures().empty() ? 0 : 1;
}

// The page tests' fakes offer only members of the real page objects, as listed in PAGE_OBJECTS (which the
// page harness reads): the list must be what the engine offers the pages here. A different list is written
// beside the pictures, ready to replace the listed one.
void pageObjectsAreListed(const std::map<std::string, std::set<std::string>>& real) {
    const QJsonObject listed =
        QJsonDocument::fromJson(QByteArray::fromStdString(kztest::readFile(PAGE_OBJECTS))).object();
    ASSERT_FALSE(real.empty()) << "no page object was read";
    std::string differences;
    QJsonObject actual;
    for (const auto& [name, members] : real) {
        QJsonArray list;
        std::set<std::string> known;
        for (const QJsonValue& m : listed.value(QString::fromStdString(name)).toArray()) known.insert(m.toString().toStdString());
        for (const std::string& m : members) {
            list.append(QString::fromStdString(m));
            if (!known.count(m)) differences += "\n  " + name + ": " + m + " is not listed";
        }
        for (const std::string& m : known)
            if (!members.count(m)) differences += "\n  " + name + ": " + m + " is listed but the page does not have it";
        actual.insert(QString::fromStdString(name), list);
    }
    for (auto it = listed.begin(); it != listed.end(); ++it)
        if (!real.count(it.key().toStdString())) differences += "\n  " + it.key().toStdString() + " is listed but no page has it";
    if (differences.empty()) return;
    const std::string written = pictureFolder() + "/page_objects.json";
    kztest::writeFile(written, QJsonDocument(actual).toJson(QJsonDocument::Indented).toStdString());
    ADD_FAILURE() << PAGE_OBJECTS << " differs from the pages' objects:" << differences << "\nThe real list: " << written;
}

class PageCheck : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!kztest::xvfbApplication(&why)) GTEST_SKIP() << why;
        for (const char* tool : {"ffmpeg", "sqlite3", "xdotool", "exiftool"})
            if (!kztest::haveProgram(tool)) {
                kztest::reportMissingTool(tool);
                GTEST_SKIP() << tool << " is missing";
            }
        if (!kztest::HttpsFake::available()) GTEST_SKIP() << "no python3 or openssl";
        // No sound card here: OpenAL plays into its null device.
        setenv("ALSOFT_DRIVERS", "null", 1);
    }
    static void SetUpTestSuite() {
        // The pop-ups' browser engine in software and (tests run as root here) without its sandbox, before the
        // application starts it.
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
        setenv("QT_QUICK_BACKEND", "software", 0);
    }
};

TEST_F(PageCheck, EveryPageInItsMainStatesAtBothSizesAndInTheLongestLanguage) {
    Services services;
    ASSERT_TRUE(services.start());
    {
        Tour t(services.port(), "en", {QSize(1280, 800), QSize(1920, 1080)});
        ASSERT_TRUE(t.ready());
        // The library before anything is added: its call to action.
        if (t.open(kCatalog) &&
            t.until("document.querySelector('.media-grid--empty') && document.querySelector('.media-grid--empty')"
                    ".offsetHeight > 0", "the empty library shows", 60000)) {
            t.check("library-empty");
            showMeHow(t);
        }
        ASSERT_TRUE(services.fillLibrary());
        services.mount(true);
        tourWithMedia(t);
        popup(t);
        std::string all;
        for (const std::string& f : t.failures()) all += "\n  " + f;
        EXPECT_TRUE(t.failures().empty()) << all << "\n" << (t.failures().empty() ? "" : t.log().right(6000).toStdString());
        EXPECT_GE(t.pictures().size(), 30u);
        pageObjectsAreListed(t.pageObjects());
    }

    const std::string language = longestLanguage();
    ASSERT_FALSE(language.empty());
    std::vector<std::string> env{std::string(kPortVariable) + "=" + std::to_string(services.port()),
                                 std::string(kLanguageVariable) + "=" + language, "LANGUAGE=" + language};
    for (const char* name : kFolderVariables)
        if (const char* v = std::getenv(name)) env.push_back("KZ_PAGE_CHECK_" + std::string(name) + "=" + v);
    const int pid = kztest::spawnChildRole("PageCheckLanguage", env);
    ASSERT_GT(pid, 0);
    const int status = kztest::waitChild(pid, 400000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the " << language << " run: status " << status;

    // Media added after both tours, which count the library: their Show Info times.
    Tour t(services.port(), "en", {QSize(1280, 800)});
    ASSERT_TRUE(t.ready());
    showInfoTimes(t, services);
    std::string all;
    for (const std::string& f : t.failures()) all += "\n  " + f;
    EXPECT_TRUE(t.failures().empty()) << all;
}

}  // namespace
