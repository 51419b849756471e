#pragma once
// Finding the client's QML items the way a user sees them, and the few
// things a user does with them beyond a click: a visible item by the text
// it shows, the parts of the labelled fields and combo boxes, typing into a
// field after a real click into it, choosing a combo box's entry with real
// clicks, whether any visible item shows a secret, the rows of a list
// controller's models, and waits for a frame drawn, a pop-up to open or an
// item to come to rest. Input goes through the X server (DisplayServer.h).
// Thread: the test's main thread.
#include "DisplayServer.h"

#include <QMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QtTest>
#include <functional>

namespace QuickItems
{
// What a text search accepts besides the text.
enum class Match
{
    // Any visible item of some width showing the text.
    Shown,
    // A pop-up list's entry: visible, of some width and height, a delegate
    // (it has "highlighted"); so not a label elsewhere with the same text.
    ListEntry,
};

// A visible item under root (root included) whose "text" is exactly text,
// skipping exclude and all under it; hidden items and all under them are not
// looked at.
inline QQuickItem* withText(QQuickItem* root, const QString& text, QQuickItem* exclude = nullptr,
                            Match match = Match::Shown)
{
    if (!root || root == exclude || !root->isVisible())
        return nullptr;
    if (root->property("text").toString() == text && root->width() > 0 &&
        (match == Match::Shown || (root->height() > 0 && root->property("highlighted").isValid())))
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = withText(child, text, exclude, match))
            return found;
    return nullptr;
}

// A visible button (an item with a clicked() signal) under root showing
// exactly text, whatever its width.
inline QQuickItem* buttonWithText(QQuickItem* root, const QString& text)
{
    if (!root)
        return nullptr;
    if (root->isVisible() && root->property("text").toString() == text &&
        root->metaObject()->indexOfSignal("clicked()") >= 0)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = buttonWithText(child, text))
            return found;
    return nullptr;
}

// An item by its object name in root's visual tree (root included), or
// null.
inline QQuickItem* visualItem(QQuickItem* root, const char* name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == QLatin1String(name))
        return root;
    for (QQuickItem* child : root->childItems())
        if (auto* found = visualItem(child, name))
            return found;
    return nullptr;
}

// An item by its object name: among root's children, else in root's visual
// tree when root is an item.
inline QQuickItem* named(QObject* root, const char* name)
{
    if (!root)
        return nullptr;
    if (auto* found = root->findChild<QQuickItem*>(name))
        return found;
    return visualItem(qobject_cast<QQuickItem*>(root), name);
}

// The text field of a labelled field, or null.
inline QQuickItem* textEditOf(QQuickItem* labelled)
{
    return labelled ? labelled->property("textEdit").value<QQuickItem*>() : nullptr;
}

// The combo box of a labelled combo box, or null.
inline QQuickItem* comboOf(QQuickItem* labelled)
{
    return labelled ? labelled->property("comboBoxEx").value<QQuickItem*>() : nullptr;
}

// A real click into the field, and its keyboard focus.
inline bool focusByClick(QQuickItem* field)
{
    return field && DisplayServer::click(field) &&
           QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 30000);
}

// Replaces the field's text as a user does: a click into it, ctrl+a, the
// text typed, Return.
inline bool replaceText(QQuickItem* field, const QString& text)
{
    return focusByClick(field) && DisplayServer::keys("ctrl+a") && DisplayServer::type(text) &&
           DisplayServer::keys("Return");
}

// Waits, with the event loop running, for a frame of the window drawn from
// now on: its items have then been laid out (a layout places items shown or
// hidden only before the next frame), so their places are those on the
// screen. False when none comes within the time (a hidden window draws
// none).
inline bool drawnAgain(QQuickWindow* window, int timeoutMs = 10000)
{
    if (!window)
        return false;
    QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
    window->update();
    return drawn.wait(timeoutMs);
}

// The pop-up (a menu, a combo box's list) that an item of it belongs to:
// the nearest owner that has the "opened" property; null when none.
inline QObject* popupOf(QObject* item)
{
    for (QObject* o = item ? item->parent() : nullptr; o; o = o->parent())
        if (o->metaObject()->indexOfProperty("opened") >= 0)
            return o;
    return nullptr;
}

// Waits, with the event loop running, until the pop-up has finished its
// opening transition (it reports itself opened); false when it has not by
// then or is null.
inline bool waitOpened(QObject* popup, int timeoutMs = 30000)
{
    return popup && QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, timeoutMs);
}

// Chooses an entry of the window's combo box with real clicks: opens its
// list, waits for the entry (searched as `match` says, outside the combo
// box itself) and the end of the list's opening transition, clicks it and
// waits until the combo box shows it.
inline bool choose(QQuickWindow* window, QQuickItem* combo, const QString& entry, Match match = Match::Shown)
{
    if (!window || !combo || !DisplayServer::click(combo))
        return false;
    QQuickItem* choice = nullptr;
    if (!QTest::qWaitFor(
            [&]
            {
                choice = withText(window->contentItem(), entry, combo, match);
                return choice != nullptr;
            },
            30000))
        return false;
    // The list's opening transition ended (a pop-up is "opened" only then).
    QObject* popup = combo->property("popup").value<QObject*>();
    if (popup && !waitOpened(popup, 30000))
        return false;
    return DisplayServer::click(choice) &&
           QTest::qWaitFor([&] { return combo->property("currentText").toString() == entry; }, 30000);
}

// The pop-up (a menu, a combo box's list) that holds the item, or null.
inline QObject* popupOf(QQuickItem* item)
{
    for (QQuickItem* at = item; at; at = at->parentItem())
        for (QObject* owner = at; owner; owner = owner->parent())
            if (owner->inherits("QQuickPopup"))
                return owner;
    return nullptr;
}

// Waits until the pop-up that holds the item has opened: its opening
// transition is over and its items are where they stay.
inline bool waitPopupOpened(QQuickItem* item, int timeoutMs = 30000)
{
    QObject* popup = popupOf(item);
    if (!popup)
    {
        qWarning() << "QuickItems::waitPopupOpened: no pop-up holds" << item;
        return false;
    }
    return QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, timeoutMs);
}

// Waits until the item has come to rest, fully opaque with all that holds
// it (DisplayServer::waitAtRest()).
inline bool waitStill(QQuickItem* item, int timeoutMs = 30000)
{
    return DisplayServer::waitAtRest(item, DisplayServer::Rest::Opaque, timeoutMs);
}

// Whether the frame (a form, a page) shows its busy cover: while it does,
// also while it fades out, the cover takes the pointer's clicks.
inline bool busyCoverShown(QQuickItem* frame)
{
    if (!frame)
        return false;
    for (QQuickItem* child : frame->childItems())
        if (child->objectName() == QLatin1String("busyCover"))
            return child->isVisible();
    return false;
}

// Whether a visible item under root shows the text: text fields count by
// what they display ("displayText"), other items by their "text".
inline bool shows(QQuickItem* root, const QString& secret)
{
    if (!root || !root->isVisible())
        return false;
    const QVariant displayed = root->property("displayText");
    const QString text = displayed.isValid() ? displayed.toString() : root->property("text").toString();
    if (text.contains(secret))
        return true;
    for (QQuickItem* child : root->childItems())
        if (shows(child, secret))
            return true;
    return false;
}

// A value of a proxy model's row by its role; invalid, and *ok false, when
// the model does not answer.
inline QVariant proxyValue(QObject* proxy, int row, const char* role, bool* ok = nullptr)
{
    QVariant value;
    const bool answered =
        proxy && QMetaObject::invokeMethod(proxy, "proxyData", Q_RETURN_ARG(QVariant, value), Q_ARG(int, row),
                                           Q_ARG(QString, QString::fromLatin1(role)));
    if (ok)
        *ok = answered;
    return value;
}

// The first height (from the top, in steps of 4) at which a table view
// shows the row at the given x, or -1 when it does not show it.
inline int rowTop(QQuickItem* view, int row, int x)
{
    for (int at = 0; at < int(view->height()); at += 4)
    {
        QVariant found;
        QMetaObject::invokeMethod(view, "rowAt", Q_RETURN_ARG(QVariant, found), Q_ARG(QVariant, x),
                                  Q_ARG(QVariant, at));
        if (found.toInt() == row)
            return at;
    }
    return -1;
}

// The rows of a list controller (its "originalModel" and its sorted and
// filtered "proxyModel", as the tables show them).
inline int rowCount(QObject* controller)
{
    QObject* model = controller->property("originalModel").value<QObject*>();
    return model ? model->property("rowCount").toInt() : -1;
}

// A cell of the proxy model's row by its role, or "<no cell>".
inline QString cell(QObject* controller, int row, const char* role)
{
    bool answered = false;
    const QVariant value =
        proxyValue(controller->property("proxyModel").value<QObject*>(), row, role, &answered);
    return answered ? value.toString() : QString("<no cell>");
}

// The rows the proxy model shows (0 without one).
inline int shownRowCount(QObject* controller)
{
    QObject* proxy = controller->property("proxyModel").value<QObject*>();
    int count = 0;
    if (proxy && !QMetaObject::invokeMethod(proxy, "rowCount", Q_RETURN_ARG(int, count)))
        qWarning() << "QuickItems::shownRowCount: no rowCount";
    return count;
}

// The first proxy row whose role is value, or -1.
inline int rowOf(QObject* controller, const char* role, const QString& value)
{
    const int count = shownRowCount(controller);
    for (int i = 0; i < count; ++i)
        if (cell(controller, i, role) == value)
            return i;
    return -1;
}

// A role's cells of all the proxy rows, in the shown order.
inline QStringList column(QObject* controller, const char* role)
{
    QStringList all;
    const int count = shownRowCount(controller);
    for (int i = 0; i < count; ++i)
        all << cell(controller, i, role);
    return all;
}
// What a table view draws in the column at x (in the view's coordinates):
// the text of every cell it shows there, by the row that the view gives
// that place (rowAt).
inline QMap<int, QString> drawnColumn(QQuickItem* view, int x)
{
    QMap<int, QString> drawn;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item)
    {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        if (item->inherits("QQuickText") && item->width() > 0)
        {
            const QPointF topLeft = item->mapToItem(view, QPointF(0, 0));
            const qreal middle = topLeft.y() + item->height() / 2;
            if (topLeft.x() <= x && x < topLeft.x() + item->width() && middle >= 0 && middle < view->height())
            {
                QVariant row;
                QMetaObject::invokeMethod(view, "rowAt", Q_RETURN_ARG(QVariant, row), Q_ARG(QVariant, x),
                                          Q_ARG(QVariant, middle));
                if (row.toInt() >= 0)
                    drawn.insert(row.toInt(), item->property("text").toString());
            }
        }
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(view);
    return drawn;
}

// Empty when the table view draws, in the column at x, exactly the proxy
// model's rows of the controller in their order (each row's role value,
// and no row beyond them; a last row that the bottom edge cuts above its
// text is not looked for); else what differs.
inline QString viewDiffersFromModel(QQuickItem* view, QObject* controller, const char* role, int x)
{
    const QMap<int, QString> drawn = drawnColumn(view, x);
    const QStringList model = column(controller, role);
    QStringList differences;
    for (auto it = drawn.cbegin(); it != drawn.cend(); ++it)
        if (it.key() >= model.size())
            differences << QString("row %1 drawn beyond the model: '%2'").arg(it.key()).arg(it.value());
        else if (it.value() != model.at(it.key()))
            differences
                << QString("row %1 drawn '%2', model '%3'").arg(it.key()).arg(it.value(), model.at(it.key()));
    for (int row = 0; row < model.size(); ++row)
    {
        const int top = drawn.contains(row) ? -1 : QuickItems::rowTop(view, row, x);
        if (top < 0)
            continue;
        // A row the bottom edge cuts above the middle of its text shows no
        // text to find (rowTop scans in steps of 4).
        const int above = row > 0 ? QuickItems::rowTop(view, row - 1, x) : -1;
        if (above >= 0 && int(view->height()) - top <= (top - above) / 2 + 4)
            continue;
        differences << QString("row %1 ('%2') not drawn").arg(row).arg(model.at(row));
    }
    if (view->property("rowCount").toInt() != model.size())
        differences << QString("the view counts %1 rows, the model %2")
                           .arg(view->property("rowCount").toInt())
                           .arg(model.size());
    return differences.join("; ");
}
} // namespace QuickItems
