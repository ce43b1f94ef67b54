#pragma once
// The menu bar that the pages describe: builds Qt menus and actions from the
// pages' JSON catalogue (once per id, so every page may send the same one),
// applies item updates, and reports chosen items as JSON. Edit commands act
// on the web view that has the focus inside the shown plug-in.
// The menu and action tables and the body of emitMenuSelectedSignal are KavexHostImpl's; they
// live here so that the menus are built and tested without a window. Main thread only.
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QWebPage;
class QWidget;

class MenuBuilder : public QObject {
    Q_OBJECT
public:
    // bar: the main window's menu bar; it must outlive the builder.
    explicit MenuBuilder(QMenuBar* bar, QObject* parent = nullptr);
    // Chosen items go to receiver's slot emitMenuSelectedSignal(QAction*) (the window's), which
    // hands them to reportSelected; without one the builder reports them itself. Set before createMenus.
    void setSelectionReceiver(QObject* receiver) { m_selectionReceiver = receiver; }
    // Reports an item chosen in menu (a top-level menu) as MenuSelected.
    void reportSelected(QMenu* menu, QAction* action);

    void createMenus(const QString& menuCatalogStr, const QString& requestId);
    void updateMenus(const QString& itemCatalogStr);
    void removeMenuShortcut(const QString& id);
    void restoreMenuShortcut(const QString& id, const QString& shortcut);
    // Activates the item as if chosen (a checkable item toggles). False for unknown ids.
    bool triggerMenuItem(const QString& id);
    // The shown plug-in's widget; edit commands look for its focused web view.
    void setPluginWidget(QWidget* widget) { m_pluginWidget = widget; }
    void handleMenuItem(int menuItemNum);
    QAction* action(const QString& id) const { return m_actions.value(id); }
    QMenu* menu(const QString& id) const { return m_menus.value(id); }

signals:
    void MenusCreated(QString jsonResult);
    void MenuSelected(QString jsonResult);
    void EnableMenuItem(QString menuID, bool bEnable);

public slots:
    void onWebSelectionChanged();
    void onFocusChanged(QWidget* fromWidget, QWidget* toWidget);

private:
    int buildTopLevel(const QJsonObject& entry);
    void buildChild(QMenu* menu, const QJsonObject& child);
    QWebPage* focusedWebPage() const;

    QMenuBar* m_bar;
    QHash<QString, QMenu*> m_menus;
    QHash<QString, QAction*> m_actions;
    QPointer<QWidget> m_pluginWidget;
    QPointer<QObject> m_selectionReceiver;
};
