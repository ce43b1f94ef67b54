#pragma once
// Base of every page-facing bridge object: it puts itself into its frame's
// JavaScript window under a fixed name, again each time the window object is
// cleared (every navigation). Lives on the GUI thread and emits its signals
// there only: events of other threads go through kxpage::emitOnOwnThread.
#include <QObject>
#include <QPointer>

class QWebFrame;

class KavexJSInteropQt : public QObject {
    Q_OBJECT
public:
    // jsName must have static lifetime (it is not copied). A null frame or
    // name makes the object invisible to pages.
    KavexJSInteropQt(QWebFrame* frame, const char* jsName);
    ~KavexJSInteropQt() override;

    const char* jsObjectName() const { return m_jsName; }
    // True once the frame this object was made for is gone: the handlers its
    // page connected to the signals are gone with it, though the web engine
    // leaves their connections behind, and reaching one crashes.
    bool pageGone() const;

public slots:
    void addJSObject();

private:
    QPointer<QWebFrame> m_frame;
    const char* m_jsName;
    const bool m_forPage;
};
