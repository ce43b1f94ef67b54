#pragma once
// A modal web pop-up over the main window for the sign-in pages of outside
// services, on the current browser engine: a centred web view of a requested
// size, an optional title strip with a close button, and a cover over the
// whole window. Each pop-up has its own off-the-record profile (cookies and
// cache in memory only, emptied on every close), so nothing of a sign-in
// outlives it or reaches the plug-in pages, and its page gets no host objects.
// Only what the URL policy allows is loaded (https, the host's own resources),
// every navigation and every request is checked, and certificate errors stay
// fatal. Links that want a new window are reported, not opened.
// Main thread only.
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWidget>

#include <functional>
#include <memory>

class QWebEngineProfile;

// True when url may be shown in a pop-up: https, built-in resources ("qrc:"),
// or a local file inside one of fileRoots (canonical folders).
bool popupUrlAllowed(const QUrl& url, const QStringList& fileRoots);

// True when the browser engine's sandbox cannot start: the program runs as
// root (euid 0) and chromiumFlags (QTWEBENGINE_CHROMIUM_FLAGS) do not turn it
// off. The engine then ends the whole process at its first page, so no pop-up
// is made.
bool popupSandboxUnavailable(unsigned euid, const char* chromiumFlags);

using PopupUrlPolicy = std::function<bool(const QUrl&)>;

// Blocks every request of the pop-up's pages that the policy does not allow
// (data: and blob: pass for the page's own inline content).
class PopupRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    PopupRequestInterceptor(PopupUrlPolicy policy, QObject* parent = nullptr);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    PopupUrlPolicy m_policy;
};

class KXWebEnginePage : public QWebEnginePage {
    Q_OBJECT
public:
    KXWebEnginePage(QWebEngineProfile* profile, PopupUrlPolicy policy, QObject* parent = nullptr);
    bool allowed(const QUrl& url) const { return m_policy && m_policy(url); }

signals:
    void linkClicked(QUrl url);
    // A main-frame navigation the URL policy let through, and one it refused.
    void navigationAccepted(QUrl url);
    void navigationRefused(QUrl url);
    // A page whose certificate did not verify; it is not shown.
    void certificateRefused(QUrl url, QString description);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    bool certificateError(const QWebEngineCertificateError& error) override;

private:
    PopupUrlPolicy m_policy;
};

// The page of the never-shown view that stands in for a new window: its first
// navigation is reported (a clicked link) or loaded by the requesting page.
class NavigationRequestInterceptor : public QWebEnginePage {
public:
    explicit NavigationRequestInterceptor(QWebEnginePage* requestingPage);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};

class KXWebEngineView : public QWebEngineView {
    Q_OBJECT
public:
    explicit KXWebEngineView(QWidget* parent = nullptr) : QWebEngineView(parent) {}
    ~KXWebEngineView() override;

protected:
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

private:
    QWebEngineView* m_spare = nullptr;  // owned; never shown
};

class QNetworkReply;

class KXModalWebPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonSize = 25;
    // Error code of a page the URL policy refused (no network error number).
    static constexpr int kRefusedError = -1;
    // parent: the main window; the view, strip and button are its children.
    KXModalWebPopup(QWidget* parent, PopupUrlPolicy policy);
    ~KXModalWebPopup() override;

    // Stores the size and the title-bar flag and loads url; does not show the pop-up.
    void loadPage(const QUrl& url, int w, int h, bool showTitlebar);
    void layOut();

    QWebEngineView* view() const { return m_view.data(); }
    QWidget* titleStrip() const { return m_titleStrip.data(); }
    QPushButton* closeButton() const { return m_closeButton.data(); }
    QWebEngineProfile* profile() const { return m_profile.get(); }
    bool titleBarWanted() const { return m_titleBar; }

signals:
    void closeClicked();
    void closed();
    void pageLoadFinished(QUrl url);
    void pageLoadError(int code, QString err);
    void pageLinkClicked(QUrl url);
    void pageLocationChanged(QUrl url);

public slots:
    void loadStarted();
    void loadFinished(bool success);
    void injectJSObject() {}

protected slots:
    // A reply that carries a network error is reported as pageLoadError. The web
    // engine hands out no replies: the view's own load failures come through
    // loadFinished and the page's refusals instead.
    void pageError(QNetworkReply* reply);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reportError(int code, const QString& text);
    void newLoad();

    QPointer<QWidget> m_titleStrip;
    QPointer<QPushButton> m_closeButton;
    QPointer<KXWebEngineView> m_view;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<PopupRequestInterceptor> m_interceptor;
    std::unique_ptr<KXWebEnginePage> m_page;
    int m_width = -1;
    int m_height = -1;
    bool m_titleBar = true;
    bool m_errorReported = false;  // one report per load
    unsigned m_loads = 0;          // counts loads, so a late report of an earlier one is dropped
};
