#pragma once
// "KavexExportService": the page's export job. Slots return the job-side
// results unchanged; signals come from the dispatch client's event thread.
#include <QString>
#include <memory>

#include "plugin/kavex_js_interop.h"
#include "plugin/proxies/export_proxy.h"

class QWebFrame;

class QtExportServiceMsgBusProxy : public KavexJSInteropQt, public ExportServiceCallback {
    Q_OBJECT
public:
    QtExportServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus);
    ~QtExportServiceMsgBusProxy() override;

    ExportServiceMsgBusProxy* jobProxy() { return m_proxy.get(); }

    void exportProgress(double numerator, double denominator) override;
    void exportInProgress() override;
    void exportCancelled() override;
    void exportSucceeded() override;
    void exportFailed() override;

signals:
    void ExportProgress(double numerator, double denominator);
    void ExportStart();
    void ExportCancel();
    void ExportFinish();
    void ExportError();

public slots:
    int ExportMedia(QString json);
    int StartExport();
    int CancelExport();
    int PauseExport();

private:
    std::unique_ptr<ExportServiceMsgBusProxy> m_proxy;
};
