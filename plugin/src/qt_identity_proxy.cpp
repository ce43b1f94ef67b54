/*
 * Handles sign-in, sign-up and sign-out between the page, the message bus and analytics. Page
 * calls send a request through m_identity and return its int result; the answer comes later in
 * onAuthenticationStatus or onCreateUserStatus, which emit JSON to the page and report the
 * outcome. m_mutex guards what the two sides share: the action ids, the pending and internet flags
 * and the held sign-up credentials. A sign-up that succeeds goes on to signIn with those
 * credentials. m_mutex is a std::mutex, so a method that locks it must not be called while it is
 * held.
 */
#include "plugin/qt_identity_proxy.h"

#include <QLocale>
#include <QRegularExpression>

#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/bus_token.h"
#include "plugin/page_signal.h"

using namespace KXMessageBus::Authentication;
using Kavex::Analytics::Desktop::AnalyticsMsgBusProxy;

namespace {
constexpr const char* kKavex = "kavex";
constexpr const char* kFacebook = "facebook";
constexpr const char* kStatusMethod = "QtIdentityMsgBusProxy::onAuthenticationStatus";

// Only these two types are reported after a sign-up; another type is dropped, not mapped to a
// default as onAuthenticationStatus does.
bool reportableAccountType(const std::string& type) { return type == kKavex || type == kFacebook; }

void wipe(QString& text) {
    text.fill(QChar(0));
    text.clear();
}
}  // namespace

QtIdentityMsgBusProxy::QtIdentityMsgBusProxy(QWebFrame* frame, KXMsgBus* bus,
                                             Kavex::Analytics::Desktop::AnalyticsInterface* analytics)
    : KavexJSInteropQt(frame, "KavexIdentityService"), m_analytics(analytics) {
    // Analytics is chosen before the identity proxy is created, since that proxy's callbacks
    // report through it. m_ownAnalytics stays empty when the caller supplies one.
    if (!m_analytics) {
        m_ownAnalytics = std::make_unique<AnalyticsMsgBusProxy>(bus, "identityanalytics", this);
        m_analytics = m_ownAnalytics.get();
    }
    m_identity = std::make_unique<IdentityMsgBusProxy>(bus, this);
}

QtIdentityMsgBusProxy::~QtIdentityMsgBusProxy() {
    // The bus proxy first: once its event thread has stopped no callback can reach us.
    m_identity.reset();
    m_ownAnalytics.reset();
    clearPendingSignUp();
}

// True from just before a sign-in is sent until a status is taken as its answer, its send fails or
// Logout is called.
bool QtIdentityMsgBusProxy::signInPending() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signInPending;
}

// "en_US" gives "US"; a name without the pattern, such as "C", gives an empty country.
std::string QtIdentityMsgBusProxy::countryFromLocaleName(const QString& localeName) {
    QRegularExpressionMatch m = QRegularExpression("\\w{2}_(\\w{2})").match(localeName);
    return m.hasMatch() ? m.captured(1).toStdString() : std::string();
}

// Looks at the first UI language only: "en-US" gives "en", and an empty list gives an empty text.
std::string QtIdentityMsgBusProxy::languageFromUiLanguages(const QStringList& languages) {
    if (languages.isEmpty())
        return std::string();
    QRegularExpressionMatch m = QRegularExpression("(\\w{2})").match(languages.first());
    return m.hasMatch() ? m.captured(1).toStdString() : std::string();
}

std::string QtIdentityMsgBusProxy::loginErrorText(int code, bool internetAvailable) {
    // Tested before the offline check, so -17 keeps its own text even without internet, while -38
    // offline reads as a network failure.
    if (code == -17)
        return "Either username or password are incorrect.";
    // A success is never reported as a network failure, whatever the internet flag: issue 06
    // asked for the offline text on failures only (IdentityTexts.LoginAndCreateUserErrorTexts).
    if (code == -21 || (code != 0 && !internetAvailable))
        return "Network is disconnected.";
    // A code not listed here gives an empty text; the page still gets the number itself, as
    // error_code.
    switch (code) {
    case -38:
        return "Account has not been verified. Please verify your account.";
    case -39:
        return "Account has been suspended.";
    case -40:
        return "Invalid email or password.";
    case -51:
        return "This account is locked.";
    default:
        return std::string();
    }
}

std::string QtIdentityMsgBusProxy::createUserErrorText(int code, bool internetAvailable,
                                                       const std::string& debugMessage) {
    static const struct {
        int code;
        const char* text;
    } kTexts[] = {
        {-19, "An account with this email already exists."},
        {-21, "Network is disconnected."},
        {-39, "Account already exists and is suspended."},
        {-41, "You have entered an invalid email."},
        {-42, "Account with that email already exists."},
        {-51, "Account already exists and is blocked."},
        {-52, "Please enter an email address."},
        {-53, "Password needs to be at least 8 characters long."},
        {-54, "Password cannot contain email."},
        {-55, "Password confirmation does not match."},
        {-56, "Country is Invalid."},
        {-57, "Language is Invalid."},
    };
    // The table is searched before the internet flag is looked at, so unlike in loginErrorText a
    // listed code keeps its text offline: -42 still says that the email exists. An unlisted
    // failure gives the status's debug message online and the network text offline.
    for (const auto& row : kTexts)
        if (row.code == code)
            return row.text;
    // A successful sign-up is not a network failure: code 0 answers its own message whatever
    // the internet flag (IdentityTexts.LoginAndCreateUserErrorTexts).
    return internetAvailable || code == 0 ? debugMessage : "Network is disconnected.";
}

// id must be one of this object's action id members, passed by reference so that the lock covers
// both the test and the store. The id made when a prompt was shown is thus reused by the click
// that follows; without a prompt a new one is made and kept. The caller must not hold m_mutex.
std::string QtIdentityMsgBusProxy::takeOrMakeActionId(std::string& id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id.empty())
        id = m_analytics->newUuidText();
    return id;
}

void QtIdentityMsgBusProxy::clearPendingSignUp() {
    std::lock_guard<std::mutex> lock(m_mutex);
    wipeSecret(m_pendingPassword);
    m_pendingUsername.clear();
    m_pendingUsernameLength = m_pendingPasswordLength = 0;
}

int QtIdentityMsgBusProxy::LoginSkip() {
    m_analytics->reportSignInSkipped("log_in_skip_button_click");
    return 0;
}

int QtIdentityMsgBusProxy::ForgotPassword() {
    m_analytics->reportForgotPassword("forgot_password_button_click");
    return 0;
}

// Shared by Login, LoginViaSocial and the sign-in that follows a sign-up. With social true only
// provider, token and expire are sent, otherwise only username and password.
int QtIdentityMsgBusProxy::signIn(const std::string& username, const std::string& password,
                                  const std::string& provider, const std::string& token, const std::string& expire,
                                  bool social) {
    const std::string kind = social ? kFacebook : kKavex;
    const std::string actionId = takeOrMakeActionId(m_signInActionId);
    m_analytics->reportSignInStart(actionId, "log_in_button_click", kind);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set before the request goes out: the status may arrive on another thread before login
        // returns, and would then find no attempt waiting.
        m_signInPending = true;
    }
    const int result = social ? m_identity->loginViaSocial(provider, token, expire)
                              : m_identity->login(username, password);
    if (result != 0) {
        // Nothing went out, so no status will answer this attempt: it is deliberately not left
        // pending (as a sent one is), or a later unrelated status would be taken as its answer
        // and reported a second time.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_signInPending = false;
        }
        m_analytics->reportSignInError(actionId, std::to_string(result), kind);
    }
    return result;
}

int QtIdentityMsgBusProxy::Login(QString username, QString password) {
    std::string user = username.toStdString();
    std::string pass = password.toStdString();
    wipe(password);
    const int result = signIn(user, pass, {}, {}, {}, false);
    wipeSecret(pass);
    return result;
}

int QtIdentityMsgBusProxy::LoginViaSocial(QString provider, QString token, QString expire) {
    std::string tok = token.toStdString();
    const int result = signIn({}, {}, provider.toStdString(), tok, expire.toStdString(), true);
    wipeSecret(tok);
    return result;
}

int QtIdentityMsgBusProxy::Logout() {
    std::string actionId;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each sign-out gets a fresh id, unlike takeOrMakeActionId, which keeps one already there.
        m_signOutActionId = m_analytics->newUuidText();
        actionId = m_signOutActionId;
    }
    m_analytics->reportSignOutStart(actionId, "log_out_button_click", kKavex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A sign-in still unanswered is dropped first; otherwise the logout status, not logged in
        // and with code 0, would be taken for its failure and LogoutCallback would not be emitted.
        m_signInPending = false;
    }
    const int result = m_identity->logout();
    // The finish is reported on the request's own result, without waiting for the bus's status;
    // LogoutCallback to the page does wait for that status.
    if (result != 0)
        m_analytics->reportSignOutError(actionId, std::to_string(result));
    else
        m_analytics->reportSignOutFinish(actionId, std::string(), kKavex);
    return result;
}

// A null provider marks a plain sign-up. When provider is given, token and expire must be given
// too, as both are then dereferenced.
int QtIdentityMsgBusProxy::signUp(const QString& firstname, const QString& lastname, const QString& username,
                                  const QString& password, bool newsletter, bool analyticsOpt,
                                  const QString* provider, const QString* token, const QString* expire) {
    const bool social = provider != nullptr;
    const std::string kind = social ? kFacebook : kKavex;
    const QLocale locale = QLocale::system();
    const std::string country = countryFromLocaleName(locale.name());
    const std::string language = languageFromUiLanguages(locale.uiLanguages());
    const std::string actionId = takeOrMakeActionId(m_createAccountActionId);
    m_analytics->reportCreateAccountStart(actionId, "create_account_button_click", kind);

    std::string user = username.toStdString();
    std::string pass = password.toStdString();
    int result;
    if (social) {
        std::string tok = token->toStdString();
        result = m_identity->createUserViaSocial(firstname.toStdString(), lastname.toStdString(), user, pass,
                                                 provider->toStdString(), tok, expire->toStdString(), newsletter,
                                                 country, language, analyticsOpt);
        wipeSecret(tok);
    } else {
        result = m_identity->createUser(firstname.toStdString(), lastname.toStdString(), user, pass, newsletter,
                                        country, language, analyticsOpt);
    }
    // Nothing is held for a request that failed: this password is wiped, and credentials held from
    // an earlier sign-up stay as they were.
    if (result != 0) {
        wipeSecret(pass);
        m_analytics->reportCreateAccountError(actionId, std::to_string(result), kind);
        return result;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The old password is wiped before the swap, because the swap hands its contents to pass,
    // which goes out of scope without a wipe.
    wipeSecret(m_pendingPassword);
    m_pendingUsername = user;
    m_pendingPassword.swap(pass);
    // The lengths count the QString's UTF-16 units, not UTF-8 bytes: "é" is 1 here though its
    // std::string holds 2.
    m_pendingUsernameLength = username.size();
    m_pendingPasswordLength = password.size();
    return result;
}

int QtIdentityMsgBusProxy::CreateUser(QString firstname, QString lastname, QString username, QString password,
                                      bool newslettersingup, bool analyticsOpt) {
    const int result = signUp(firstname, lastname, username, password, newslettersingup, analyticsOpt, nullptr,
                              nullptr, nullptr);
    // Wiped only after signUp has returned, since signUp reads the password's text and, at its
    // end, its size.
    wipe(password);
    return result;
}

int QtIdentityMsgBusProxy::CreateUserViaSocial(QString firstname, QString lastname, QString username,
                                               QString password, bool newslettersingup, QString provider,
                                               QString token, QString expire, bool analyticsOpt) {
    const int result = signUp(firstname, lastname, username, password, newslettersingup, analyticsOpt, &provider,
                              &token, &expire);
    wipe(password);
    wipe(token);
    return result;
}

// Reports a failure that the page describes: start and error go to analytics as a pair, and no
// request goes to the bus.
void QtIdentityMsgBusProxy::CreateUserError(QString errorDescription) {
    const std::string actionId = takeOrMakeActionId(m_createAccountActionId);
    m_analytics->reportCreateAccountStart(actionId, "create_account_button_click", kKavex);
    m_analytics->reportCreateAccountError(actionId, errorDescription.toStdString(), kKavex);
}

int QtIdentityMsgBusProxy::LoginShowPage() {
    std::string id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A new id for each showing of the page; signIn then picks it up, so prompt, start and
        // outcome share one id.
        m_signInActionId = m_analytics->newUuidText();
        id = m_signInActionId;
    }
    m_analytics->reportSignInPrompt(id);
    return 0;
}

int QtIdentityMsgBusProxy::CreateUserShowPage() {
    std::string id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_createAccountActionId = m_analytics->newUuidText();
        id = m_createAccountActionId;
    }
    m_analytics->reportCreateAccountPrompt(id);
    return 0;
}

int QtIdentityMsgBusProxy::LoginShowVerificationPrompt() {
    m_analytics->reportSignInVerificationPrompt();
    return 0;
}

int QtIdentityMsgBusProxy::ResendVerificationClicked() {
    m_analytics->reportResendVerificationEmail();
    return 0;
}

void QtIdentityMsgBusProxy::SetCloudAnalyticsOpt(bool analyticsOpt) { m_identity->updateAnalyticsOpt(analyticsOpt); }

// Kept for the error texts, where it helps decide whether a failure reads as a lost network.
void QtIdentityMsgBusProxy::onInternetStatus(bool available) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_internetAvailable = available;
}

void QtIdentityMsgBusProxy::onSocialLinkStatus(const KXMsgAuthenticationResp& status) {
    kxpage::emitOnOwnThread(this, &QtIdentityMsgBusProxy::SocialLinkCallback,
        QString::fromStdString(KXJsonObjectText().add("return_code", status.getReturnCode().getCode()).str()));
}

void QtIdentityMsgBusProxy::onAuthenticationStatus(const KXMsgAuthenticationResp& status) {
    const bool loggedIn = status.getLoggedIn();
    // Dropped before the pending flag is read, so this status does not use up a sign-in still
    // waiting for its answer.
    if (!loggedIn && status.getId() == "IdentityPreInitCredentials")
        return;
    const int code = status.getReturnCode().getCode();
    const std::string accountType = decryptBusToken(status.getAccountType());
    // Any account type but facebook, an empty one included, is reported as kavex.
    const std::string kind = accountType == kFacebook ? kFacebook : kKavex;

    bool pending, internet;
    std::string actionId;
    {
        // Pending is cleared as it is read, not after the signal and reports: a Login on the
        // page's thread while this status is handled marks its own attempt, which a later
        // clear would wipe.
        std::lock_guard<std::mutex> lock(m_mutex);
        pending = m_signInPending;
        internet = m_internetAvailable;
        actionId = m_signInActionId;
        m_signInPending = false;
    }

    KXJsonObjectText account;
    account.add("email", decryptBusToken(status.getEmail()))
        .add("first_name", decryptBusToken(status.getFirstName()))
        .add("last_name", decryptBusToken(status.getLastName()))
        .add("nick_name", decryptBusToken(status.getNickName()))
        .add("logged_in", loggedIn)
        .add("analytics_opt", status.getAnalyticsOpt() > 0)
        .add("avatar_photo_url", decryptBusToken(status.getAvatarUrl()))
        .add("login_errors", loginErrorText(code, internet));
    // error_code is present only on failure, while login_errors is there in both cases, empty for
    // code 0.
    if (code != 0)
        account.add("error_code", code);
    const QString json = QString::fromStdString(account.str());

    // A status with last action 4 serves analytics only: it returns before any signal, so the page
    // gets no callback for it.
    if (status.getLastAction() == 4) {
        KX_LOG_INFO("%s: External Credentials Login\n", kStatusMethod);
        if (pending && loggedIn)
            m_analytics->reportSignInFinish(actionId, std::string(), kind);
        else if (pending)
            m_analytics->reportSignInError(actionId, std::to_string(code), kind);
        return;
    }
    // One kind of status serves three events, told apart by loggedIn, pending and code. Logged in
    // is a login, not logged in while pending is a failed login, and not logged in with code 0 and
    // nothing pending is a logout. With a nonzero code and nothing pending, neither the page nor
    // analytics is told.
    if (loggedIn) {
        KX_LOG_INFO("%s: Login Success\n", kStatusMethod);
        kxpage::emitOnOwnThread(this, &QtIdentityMsgBusProxy::LoginCallback, json);
        if (pending)
            m_analytics->reportSignInFinish(actionId, std::string(), kind);
    } else if (pending) {
        if (code != 0) {
            KX_LOG_INFO("%s: Login Fail\n", kStatusMethod);
            kxpage::emitOnOwnThread(this, &QtIdentityMsgBusProxy::LoginCallback, json);
        }
        m_analytics->reportSignInError(actionId, std::to_string(code), kind);
    } else if (code == 0) {
        KX_LOG_INFO("%s: Logout Success\n", kStatusMethod);
        kxpage::emitOnOwnThread(this, &QtIdentityMsgBusProxy::LogoutCallback, json);
    }
}

void QtIdentityMsgBusProxy::onCreateUserStatus(const KXMsgCreateUserStatus& status) {
    const int code = status.getReturnCode().getCode();
    const std::string accountType = status.getAccountType();
    bool internet;
    std::string actionId, user, pass;
    int userLength = 0, passLength = 0;
    {
        // Everything shared is copied or taken in one locked step. signIn below locks m_mutex
        // itself, so it must run after this scope has ended.
        std::lock_guard<std::mutex> lock(m_mutex);
        internet = m_internetAvailable;
        actionId = m_createAccountActionId;
        user = m_pendingUsername;
        // The held sign-up secret is given up to the status that answers its request, and wiped
        // after its one use: a repeated status signs in no second time, and no password stays
        // in memory past the sign-up it was kept for.
        pass.swap(m_pendingPassword);
        m_pendingUsername.clear();
        userLength = m_pendingUsernameLength;
        passLength = m_pendingPasswordLength;
        m_pendingUsernameLength = m_pendingPasswordLength = 0;
    }
    KXJsonObjectText json;
    json.add("CreateUserSuccess", code == 0)
        .add("FirstName", status.getFirstName())
        .add("LastName", status.getLastName())
        .add("UserName", status.getUsername())
        .add("NewsLetterSignup", status.getNewsletterSignup())
        .add("create_user_errors", createUserErrorText(code, internet, status.getReturnCode().getDebugMessage()));
    kxpage::emitOnOwnThread(this, &QtIdentityMsgBusProxy::CreateUserCallback, QString::fromStdString(json.str()));

    if (code != 0) {
        if (!actionId.empty() && reportableAccountType(accountType))
            m_analytics->reportCreateAccountError(actionId, std::to_string(code), accountType);
    } else if (userLength >= 2 && passLength >= 2) {
        if (reportableAccountType(accountType))
            m_analytics->reportCreateAccountFinish(actionId, std::string(), accountType);
        // The length test above keeps a repeated status from getting here, its lengths being 0 by
        // then, and also a name or password of fewer than 2 units.
        signIn(user, pass, {}, {}, {}, false);
    }
    // Runs after both outcomes, so the password of a failed sign-up is wiped too.
    wipeSecret(pass);
}
