#pragma once
// A day picked in a date button's calendar pop-up (VexoCalendar) with real
// clicks, as a user picks it: a click on the button opens the pop-up, the
// month arrows lead to the day's month, a click on the day's cell selects
// it and a click on the pop-up's date line closes it again. What the day's
// choice brings (an answer of the media server) is the caller's to wait
// for, counted from what beforeClick notes. A failure is a failed check of
// the running test function (callers look at QTest::currentTestFailed()).
// Thread: the test's main thread.
#include "DisplayServer.h"
#include "QuickItems.h"

#include <QDate>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <functional>

namespace CalendarPopup
{
// The calendar's pop-up window while it is open, or null.
inline QQuickWindow* shown()
{
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->objectName() == QLatin1String("calendarWindow") && w->isVisible())
            return qobject_cast<QQuickWindow*>(w);
    return nullptr;
}

// The pop-up's cell of the day in the month it shows, or null.
inline QQuickItem* dayCell(QQuickWindow* popup, const QDate& day)
{
    QQuickItem* cell = nullptr;
    std::function<void(QQuickItem*)> find = [&](QQuickItem* item)
    {
        if (!cell && item->property("visibleMonth").toBool() && item->property("date").toDate() == day)
            cell = item;
        for (QQuickItem* child : item->childItems())
            find(child);
    };
    find(popup->contentItem());
    return cell;
}

// Opens the pop-up of the date button, picks the day and closes the pop-up;
// beforeClick, when given, runs just before the click on the day's cell.
inline void pickDay(QQuickItem* button, const QDate& day, const std::function<void()>& beforeClick = {})
{
    QVERIFY(button);
    DisplayServer::clickAt(button);
    QQuickWindow* popup = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((popup = shown()) != nullptr, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(popup), 30000);
    QObject* calendar = popup->property("calendar").value<QObject*>();
    QVERIFY(calendar);
    // The arrows towards the day's month (a day across a month's end).
    const auto shownMonth = [calendar]
    {
        return QDate(calendar->property("visibleYear").toInt(),
                     calendar->property("visibleMonth").toInt() + 1, 1);
    };
    const QDate month(day.year(), day.month(), 1);
    for (int steps = 0; shownMonth() != month; ++steps)
    {
        QVERIFY2(steps < 24,
                 qPrintable(QString("the pop-up shows %1, not %2")
                                .arg(shownMonth().toString("yyyy-MM"), month.toString("yyyy-MM"))));
        const QDate before = shownMonth();
        QQuickItem* arrow =
            QuickItems::named(popup->contentItem(), shownMonth() < month ? "nextMonth" : "previousMonth");
        QVERIFY(arrow && QuickItems::waitStill(arrow));
        DisplayServer::clickAt(arrow);
        QTRY_VERIFY_WITH_TIMEOUT(shownMonth() != before, 30000);
    }
    QQuickItem* cell = nullptr;
    QTRY_VERIFY2_WITH_TIMEOUT((cell = dayCell(popup, day)) != nullptr, qPrintable(day.toString()), 30000);
    // The month's page is laid out: the day's cell is at rest.
    QVERIFY(QuickItems::waitStill(cell));
    if (beforeClick)
        beforeClick();
    DisplayServer::clickAt(cell);
    QTRY_COMPARE_WITH_TIMEOUT(button->property("selectedDate").toDate(), day, 10000);
    // A click on the pop-up's date line closes it.
    DisplayServer::clickAtPoint(popup->mapToGlobal(QPoint(popup->width() / 2, 20)));
    QTRY_VERIFY_WITH_TIMEOUT(!shown(), 30000);
}
} // namespace CalendarPopup
