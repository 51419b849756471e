#pragma once
// Finding the client's QML items the way a user sees them, and the few
// things a user does with them beyond a click: a visible item by the text
// it shows, the parts of the labelled fields and combo boxes, typing into a
// field after a real click into it, choosing a combo box's entry with real
// clicks, whether any visible item shows a secret, and the rows of a list
// controller's models. Input goes through the X server (DisplayServer.h).
// Thread: the test's main thread.
#include "DisplayServer.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QtTest>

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
           QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 3000);
}

// Replaces the field's text as a user does: a click into it, ctrl+a, the
// text typed, Return.
inline bool replaceText(QQuickItem* field, const QString& text)
{
    return focusByClick(field) && DisplayServer::keys("ctrl+a") && DisplayServer::type(text) &&
           DisplayServer::keys("Return");
}

// Chooses an entry of the window's combo box with real clicks: opens its
// list, waits for the entry (searched as `match` says, outside the combo
// box itself) and the list's opening transition, clicks it and waits until
// the combo box shows it.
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
            5000))
        return false;
    QTest::qWait(300); // the list's opening transition
    return DisplayServer::click(choice) &&
           QTest::qWaitFor([&] { return combo->property("currentText").toString() == entry; }, 5000);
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
} // namespace QuickItems
