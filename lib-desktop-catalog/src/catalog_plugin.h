#pragma once
// The media library plug-in: its page ("qrc-media"), the offload folder kept
// on the watch list, the one-time account notice, Ctrl+A as select all, and
// the shutdown notice to its page.
#include <memory>

#include "plugin/analytics/analytics_interface.h"
#include "plugin/kavex_page_plugin.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {
class AnalyticsMsgBusProxy;
}
}  // namespace Analytics
}  // namespace Kavex

// Listed unqualified, so that qt_metacast answers "AnalyticsServiceCallbackInterface".
using Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface;

class CatalogPlugin : public KavexPagePlugin, public AnalyticsServiceCallbackInterface {
    Q_OBJECT
public:
    CatalogPlugin(KavexHost* host, QWidget* parent);
    ~CatalogPlugin() override;

    void startShutdown() override { emit onStartShutdown(); }
    // Puts the offload folder on the watch list (not indexed); nothing without one.
    virtual void watchOffloadDirectory();
    // Also routes the page's cloud pictures through the media bridge's token-adding access.
    void createJSObjects() override;

signals:
    void onStartShutdown();

protected:
    void afterConnect(bool justConnected) override;
    void afterShow() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy> m_analytics;
};
