#include "app-desktop/host/menus.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMenuBar>
#include <QWebPage>
#include <QWebView>

namespace {

bool parseArray(const QString& text, QJsonArray* out) {
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray()) return false;
    *out = doc.array();
    return true;
}

// A JSON string literal; reports keep their members in a fixed order, which QJsonObject would sort.
QString jsonText(const QString& text) {
    QString array = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

QKeySequence keySequence(const QString& id, const QString& text) {
    // The delete item always means the Delete key, whatever a translation wrote.
    if (id == QLatin1String("deleteMenuItem")) return QKeySequence(Qt::Key_Delete);
    return QKeySequence::fromString(text, QKeySequence::NativeText);
}

}  // namespace

MenuBuilder::MenuBuilder(QMenuBar* bar, QObject* parent) : QObject(parent), m_bar(bar) {}

void MenuBuilder::createMenus(const QString& menuCatalogStr, const QString& requestId) {
    QJsonArray catalog;
    if (!parseArray(menuCatalogStr, &catalog)) return;
    int count = 0;
    for (const QJsonValue& v : catalog)
        if (v.isObject()) count += buildTopLevel(v.toObject());
    emit MenusCreated("{\"request_id\":" + jsonText(requestId) + ",\"menu_count\":" + QString::number(count) + "}");
}

int MenuBuilder::buildTopLevel(const QJsonObject& entry) {
    const QString type = entry.value("type").toString();
    if ((type != "menu" && type != "submenu") || !entry.value("label").isString() || !entry.value("id").isString())
        return 0;
    const QString id = entry.value("id").toString();
    if (m_menus.contains(id)) return 0;
    QMenu* menu = new QMenu(QCoreApplication::translate("KavexHostImpl", entry.value("label").toString().toUtf8()),
                            m_bar);
    m_menus.insert(id, menu);
    if (m_selectionReceiver)
        connect(menu, SIGNAL(triggered(QAction*)), m_selectionReceiver, SLOT(emitMenuSelectedSignal(QAction*)));
    else
        connect(menu, &QMenu::triggered, this, [this, menu](QAction* action) { reportSelected(menu, action); });
    if (entry.value("children").isArray())
        for (const QJsonValue& c : entry.value("children").toArray())
            if (c.isObject()) buildChild(menu, c.toObject());
    QAction* menuAction = type == "menu" ? m_bar->addMenu(menu) : menu->menuAction();
    menuAction->setData(id);
    m_actions.insert(id, menuAction);
    return 1;
}

void MenuBuilder::buildChild(QMenu* menu, const QJsonObject& child) {
    const QString type = child.value("type").toString();
    if (type == "separator") {
        menu->addSeparator();
    } else if (type == "submenu") {
        if (!child.value("id").isString()) return;
        QMenu* embedded = m_menus.value(child.value("id").toString());
        if (embedded) menu->addAction(embedded->menuAction());
    } else if (type == "action") {
        if (!child.value("label").isString() || !child.value("id").isString()) return;
        const QString id = child.value("id").toString();
        if (m_actions.contains(id)) return;
        QAction* a = menu->addAction(QCoreApplication::translate("", child.value("label").toString().toUtf8()));
        m_actions.insert(id, a);
        a->setData(id);
        if (child.value("shortcut").isString()) a->setShortcut(keySequence(id, child.value("shortcut").toString()));
        if (child.value("checkable").isBool()) a->setCheckable(child.value("checkable").toBool());
        a->setEnabled(false);
        a->setMenuRole(QAction::NoRole);
    }
}

void MenuBuilder::updateMenus(const QString& itemCatalogStr) {
    QJsonArray items;
    if (!parseArray(itemCatalogStr, &items)) return;
    for (const QJsonValue& v : items) {
        const QJsonObject item = v.toObject();
        QAction* a = item.value("id").isString() ? m_actions.value(item.value("id").toString()) : nullptr;
        if (!a) continue;
        if (item.value("enabled").isBool()) a->setEnabled(item.value("enabled").toBool());
        if (item.value("checked").isBool()) {
            if (!a->isCheckable()) a->setCheckable(true);
            a->setChecked(item.value("checked").toBool());
        }
        if (item.value("label").isString())
            a->setText(QCoreApplication::translate("", item.value("label").toString().toUtf8()));
        if (item.value("visible").isBool()) a->setVisible(item.value("visible").toBool());
    }
}

void MenuBuilder::removeMenuShortcut(const QString& id) {
    if (QAction* a = m_actions.value(id)) a->setShortcut(QKeySequence());
}

void MenuBuilder::restoreMenuShortcut(const QString& id, const QString& shortcut) {
    if (QAction* a = m_actions.value(id)) a->setShortcut(keySequence(id, shortcut));
}

bool MenuBuilder::triggerMenuItem(const QString& id) {
    QAction* a = m_actions.value(id);
    if (!a) return false;
    a->trigger();
    return true;
}

void MenuBuilder::reportSelected(QMenu* menu, QAction* action) {
    const QString id = action ? action->data().toString() : QString();
    QAction* known = m_actions.value(id);
    if (!known) {
        qDebug() << "ERROR! cannot get action object from map";
        return;
    }
    if (!menu || !menu->menuAction()->isEnabled()) return;
    QString result = "{\"objectName\":" + jsonText(id);
    if (known->isCheckable()) result += known->isChecked() ? ",\"checked\":true" : ",\"checked\":false";
    emit MenuSelected(result + "}");
}

QWebPage* MenuBuilder::focusedWebPage() const {
    if (!m_pluginWidget) return nullptr;
    QWidget* focused = m_pluginWidget->focusWidget();
    if (!focused) focused = QApplication::focusWidget();
    if (!focused || (focused != m_pluginWidget && !m_pluginWidget->isAncestorOf(focused))) return nullptr;
    auto* view = qobject_cast<QWebView*>(focused);
    return view ? view->page() : nullptr;
}

void MenuBuilder::handleMenuItem(int menuItemNum) {
    QWebPage* page = focusedWebPage();
    if (!page) return;
    switch (menuItemNum) {
    case QWebPage::Cut:
    case QWebPage::Paste:
        onWebSelectionChanged();
        page->triggerAction(static_cast<QWebPage::WebAction>(menuItemNum));
        break;
    case QWebPage::Copy:
    case QWebPage::Undo:
    case QWebPage::DeleteEndOfWord:
    case QWebPage::SelectAll:
        page->triggerAction(static_cast<QWebPage::WebAction>(menuItemNum));
        break;
    default:
        break;
    }
}

void MenuBuilder::onWebSelectionChanged() {
    QWebPage* page = focusedWebPage();
    if (!page) return;
    auto enabled = [page](QWebPage::WebAction a) { return page->action(a)->isEnabled(); };
    emit EnableMenuItem("cutMenuItem", enabled(QWebPage::Cut));
    emit EnableMenuItem("copyMenuItem", enabled(QWebPage::Copy));
    emit EnableMenuItem("pasteMenuItem", enabled(QWebPage::Paste));
    emit EnableMenuItem("selectAllMenuItem", enabled(QWebPage::SelectAll));
    emit EnableMenuItem("deleteMenuItem", enabled(QWebPage::Copy));
    emit EnableMenuItem("undoMenuItem", enabled(QWebPage::Undo));
}

void MenuBuilder::onFocusChanged(QWidget*, QWidget*) { onWebSelectionChanged(); }
