#pragma once
// The page object "KavexIdentityService": sign-in, sign-up and sign-out for
// the pages, their analytics, and the account JSON handed back as signals.
//
// Threads: slots run on the GUI thread, the callbacks on the identity proxy's
// event thread (the automatic sign-in after a sign-up too). The flow state
// below is shared by both and guarded by m_mutex; no call goes out while it
// is held.
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <string>

#include "plugin/analytics/analytics_interface.h"
#include "plugin/kavex_js_interop.h"
#include "plugin/proxies/identity_proxy.h"

class QWebFrame;

class QtIdentityMsgBusProxy : public KavexJSInteropQt,
                              public IdentityServiceCallbackInterface,
                              public Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface {
    Q_OBJECT
public:
    // Creates its identity proxy and, unless one is given (not owned), its
    // own analytics proxy "identityanalytics", both on bus.
    QtIdentityMsgBusProxy(QWebFrame* frame, KXMsgBus* bus,
                          Kavex::Analytics::Desktop::AnalyticsInterface* analytics = nullptr);
    ~QtIdentityMsgBusProxy() override;

    void onSocialLinkStatus(const KXMessageBus::Authentication::KXMsgAuthenticationResp& status) override;
    void onAuthenticationStatus(const KXMessageBus::Authentication::KXMsgAuthenticationResp& status) override;
    void onCreateUserStatus(const KXMessageBus::Authentication::KXMsgCreateUserStatus& status) override;
    void onInternetStatus(bool available) override;

    IdentityMsgBusProxy* identityProxy() { return m_identity.get(); }
    bool signInPending();

    // Country of a locale name such as "en_US" ("" without one); language:
    // the first two word characters of the first user-interface language.
    static std::string countryFromLocaleName(const QString& localeName);
    static std::string languageFromUiLanguages(const QStringList& languages);
    // "login_errors" of an authentication status.
    static std::string loginErrorText(int code, bool internetAvailable);
    static std::string createUserErrorText(int code, bool internetAvailable, const std::string& debugMessage);

signals:
    void LoginCallback(QString jsonResult);
    void LogoutCallback(QString jsonResult);
    void CreateUserCallback(QString jsonResult);
    void SocialLinkCallback(QString jsonResult);

public slots:
    int LoginSkip();
    int ForgotPassword();
    int Login(QString username, QString password);
    int LoginViaSocial(QString provider, QString token, QString expire);
    int Logout();
    int CreateUser(QString firstname, QString lastname, QString username, QString password, bool newslettersingup,
                   bool analyticsOpt);
    int CreateUserViaSocial(QString firstname, QString lastname, QString username, QString password,
                            bool newslettersingup, QString provider, QString token, QString expire,
                            bool analyticsOpt);
    void CreateUserError(QString errorDescription);
    int LoginShowPage();
    int CreateUserShowPage();
    int LoginShowVerificationPrompt();
    int ResendVerificationClicked();
    void SetCloudAnalyticsOpt(bool analyticsOpt);

private:
    int signIn(const std::string& username, const std::string& password, const std::string& provider,
               const std::string& token, const std::string& expire, bool social);
    int signUp(const QString& firstname, const QString& lastname, const QString& username, const QString& password,
               bool newsletter, bool analyticsOpt, const QString* provider, const QString* token,
               const QString* expire);
    std::string takeOrMakeActionId(std::string& id);
    void clearPendingSignUp();

    std::unique_ptr<Kavex::Analytics::Desktop::AnalyticsInterface> m_ownAnalytics;
    Kavex::Analytics::Desktop::AnalyticsInterface* m_analytics;
    std::unique_ptr<IdentityMsgBusProxy> m_identity;

    std::mutex m_mutex;  // guards the members below
    std::string m_signInActionId;
    std::string m_signOutActionId;
    std::string m_createAccountActionId;
    std::string m_pendingUsername;
    std::string m_pendingPassword;
    // The pending values' lengths as the page's texts count them (characters, not bytes).
    int m_pendingUsernameLength = 0;
    int m_pendingPasswordLength = 0;
    bool m_signInPending = false;
    bool m_internetAvailable = true;
};
