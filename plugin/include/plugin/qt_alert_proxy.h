#pragma once
// "KavexAlertService": the page's alerts. Page JSON is parsed on its own and
// must be an object; signals carry the service's alerts as indented JSON.
#include <QString>
#include <memory>

#include "plugin/analytics/analytics_interface.h"
#include "plugin/kavex_js_interop.h"
#include "plugin/proxies/alert_proxy.h"

class QWebFrame;

class QtAlertServiceMsgBusProxy : public KavexJSInteropQt,
                                  public KXAlertServiceCallback,
                                  public Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface {
    Q_OBJECT
public:
    QtAlertServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus);
    ~QtAlertServiceMsgBusProxy() override;

    void AlertsListed(const std::vector<KXMessageBus::KXSerializableAlertData>& alerts) override;
    void DisplayAlert(const KXMessageBus::KXSerializableAlertData& alert) override;
    void AlertDeleted(uint64_t alertId) override;
    void AllAlertsDeleted() override;

    AlertServiceMsgBusProxy* busProxy() { return m_proxy.get(); }

signals:
    void DisplayAlert(QString jsonAlertData);
    void UpdatedAlertList(QString jsonAlertListData);
    void DeleteAllAlertsInUI();
    // The service deleted one alert: its id as unsigned decimal text.
    void AlertDeleted(QString alertUuid);

public slots:
    void AskForAlertList();
    // 0 when the answer went out, -1 when it was refused (a text that is no record, or a reply
    // topic the service did not list for the alert, goes nowhere). Pages ignore the result.
    int AlertResponse(QString jsonAlert, QString jsonResponseCTA);
    QString NewAlert(QString jsonAlert);
    void UpdateAlert(QString jsonAlert);
    void DeleteAlert(QString iAlertUUIDStr);
    void DeleteAllAlerts();
    // A fresh session id for what an alert opens: JSON {"uuid": version-4 UUID text}.
    QString getUuid();

private:
    std::unique_ptr<AlertServiceMsgBusProxy> m_proxy;
};
