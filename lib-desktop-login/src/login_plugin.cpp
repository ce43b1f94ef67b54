// The sign-in plug-in: its page ("qrc-login") with the identity and alert
// bridges, the addresses of the installed configuration, and the social
// network's profile, which the page cannot fetch itself.
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "plugin/kavex_page_plugin.h"
#include "plugin/page_addresses.h"
#include "plugin/share_auth.h"

namespace {
const KavexPagePluginRow kLoginRow{"KavexLoginPlugin", "login", nullptr, "/kavex/html/login.html", "qrc-login",
                                   {PageBridge::Identity, PageBridge::Alert}, false};

// The three profile members as texts; anything else in the answer stays out.
std::string profileJson(const std::string& body) {
    rapidjson::Document d;
    d.Parse(body.c_str(), body.size());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    for (const char* key : {"email", "first_name", "last_name"}) {
        w.Key(key);
        auto it = d.IsObject() ? d.FindMember(key) : d.MemberEnd();
        if (d.IsObject() && it != d.MemberEnd() && it->value.IsString())
            w.String(it->value.GetString(), it->value.GetStringLength());
        else
            w.String("");
    }
    w.EndObject();
    return buffer.GetString();
}
}  // namespace

class LoginPlugin : public KavexPagePlugin {
    Q_OBJECT
public:
    LoginPlugin(KavexHost* host, QWidget* parent) : KavexPagePlugin(host, parent, kLoginRow) {}

signals:
    // {"email", "first_name", "last_name"}; empty texts when the network gave none.
    void SocialProfile(QString json);

public slots:
    // Slots beyond the plug-in's hooks: the page cannot read the installed configuration (or
    // reach the network) itself, and these addresses and settings are the installation's.
    // Password reset, verification, help, terms, privacy and "Learn More" (JSON object).
    QString PageAddresses() {
        return QString::fromStdString(::PageAddresses::pageJson(::PageAddresses::defaultPath(), "login"));
    }
    // What the social sign-in may know: client id, dialog and redirect addresses; never a secret.
    QString SocialSignInSettings() {
        ShareAuthSettings s;
        std::string error;
        if (!ShareAuthSettings::load(ShareAuthSettings::defaultPath(), &s, &error))
            return "{}";
        return QString::fromStdString(s.pageSignInJson());
    }
    // Asks the network's graph interface for the signed-in user's profile, off the GUI thread; the token
    // goes in the Authorization header and never into a log.
    void RequestSocialProfile(QString provider, QString token) {
        if (provider != "facebook" || token.isEmpty())
            return;
        ShareAuthSettings s;
        std::string error;
        if (!ShareAuthSettings::load(ShareAuthSettings::defaultPath(), &s, &error) || s.facebookGraphUrl.empty())
            return;
        const std::string url = s.facebookGraphUrl + (s.facebookGraphUrl.back() == '/' ? "" : "/") +
                                "me?fields=email,first_name,last_name";
        QPointer<LoginPlugin> self(this);
        QThread* worker = QThread::create([self, s, url, bearer = token.toStdString()]() {
            CurlShareHttp http(s);
            const ShareHttpResult r = http.performCurlRequest(url, std::string(), false, bearer);
            const std::string json = profileJson(r.curlCode == 0 && r.status == 200 ? r.body : std::string());
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [self, json]() {
                    if (self)
                        emit self->SocialProfile(QString::fromStdString(json));
                },
                Qt::QueuedConnection);
        });
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        worker->start();
    }
};

extern "C" __attribute__((visibility("default"))) KavexPlugin* makePluginWidget(KavexHost* host) {
    return makePluginOrNull("KavexLoginPlugin", [host]() -> KavexPlugin* { return new LoginPlugin(host, nullptr); });
}

#include "login_plugin.moc"
