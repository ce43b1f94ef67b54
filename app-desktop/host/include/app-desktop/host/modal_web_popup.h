#pragma once
// A modal web pop-up over the main window for the sign-in pages of outside
// services: a centred web view of a requested size, an optional title strip
// with a close button, and a cover over the whole window. The pop-up's page
// gets no host objects; it has its own network access and cookie jar (kept in
// memory only, emptied on every close), so nothing of a sign-in outlives it
// or reaches the plug-in pages. Only https pages (and the host's own
// resources, as the URL policy allows) are loaded; certificate errors stay
// fatal. Links that want a new window are reported, not opened.
// Main thread only.
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QUrl>
#include <QWebPage>
#include <QWebView>
#include <QWidget>

#include <functional>
#include <memory>

class QNetworkCookieJar;
class QNetworkReply;

// True when url may be shown in a pop-up: https, built-in resources ("qrc:"),
// or a local file inside one of fileRoots (canonical folders).
bool popupUrlAllowed(const QUrl& url, const QStringList& fileRoots);

using PopupUrlPolicy = std::function<bool(const QUrl&)>;

// Refuses every request the policy does not allow (data: and about: pass for
// the page's own inline content). Cookies live in memory only.
class PopupNetworkAccess : public QNetworkAccessManager {
    Q_OBJECT
public:
    PopupNetworkAccess(PopupUrlPolicy policy, QObject* parent = nullptr);
    void clearCookies();
    int cookieCount() const;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override;

private:
    PopupUrlPolicy m_policy;
};

class KXWebEnginePage : public QWebPage {
    Q_OBJECT
public:
    KXWebEnginePage(PopupUrlPolicy policy, QObject* parent = nullptr);
    bool allowed(const QUrl& url) const { return m_policy && m_policy(url); }
    // The main frame's current navigation target (for matching its reply).
    const QUrl& navigationTarget() const { return m_target; }

signals:
    void linkClicked(QUrl url);
    // A navigation the URL policy refused.
    void navigationRefused(QUrl url);

protected:
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) override;

private:
    friend class NavigationRequestInterceptor;
    PopupUrlPolicy m_policy;
    QUrl m_target;
};

// The page of the never-shown view that stands in for a new window: its first
// navigation is reported (a clicked link) or loaded by the requesting page.
class NavigationRequestInterceptor : public QWebPage {
public:
    explicit NavigationRequestInterceptor(QWebPage* requestingPage);

protected:
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) override;
};

class KXWebEngineView : public QWebView {
    Q_OBJECT
public:
    explicit KXWebEngineView(QWidget* parent = nullptr) : QWebView(parent) {}
    ~KXWebEngineView() override;

protected:
    QWebView* createWindow(QWebPage::WebWindowType type) override;

private:
    QWebView* m_spare = nullptr;  // owned; never shown
};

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

    QWebView* view() const { return m_view.data(); }
    QWidget* titleStrip() const { return m_titleStrip.data(); }
    QPushButton* closeButton() const { return m_closeButton.data(); }
    PopupNetworkAccess* network() const { return m_network.get(); }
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
    void pageError(QNetworkReply* reply);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reportError(int code, const QString& text);

    QPointer<QWidget> m_titleStrip;
    QPointer<QPushButton> m_closeButton;
    QPointer<KXWebEngineView> m_view;
    std::unique_ptr<PopupNetworkAccess> m_network;
    std::unique_ptr<KXWebEnginePage> m_page;
    int m_width = -1;
    int m_height = -1;
    bool m_titleBar = true;
    bool m_errorReported = false;  // one report per load
    unsigned m_loads = 0;          // counts loads, so a late report of an earlier one is dropped
};
