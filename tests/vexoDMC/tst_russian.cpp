// The client in Russian against the real media server, driven by real
// pointer events through the X server: with the language stored as "ru" the
// login window opens in English and the main window is Russian from its
// first showing; on every page and window a user opens, no button cuts its
// text (a button is as wide as its text needs), and the tables' column
// titles show whole (as a window opens, and scrolled to in a table that
// scrolls sideways). The events, the recording played in the archive and
// the extended archive show no word broken and nothing cut; a cell that
// elides its text shows it whole in a tool tip under the pointer; a detection
// switch the media server cannot run says why in Russian.
// Screenshots of each screen go to the screenshot folder.
#include "ArchiveClips.h"
#include "DisplayServer.h"
#include "FixedTimeOfDay.h"
#include "FreePort.h"
#include "QuickItems.h"
#include "Screenshots.h"
#include "ServerDevices.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "WireTestClient.h"

#include <QFontMetricsF>
#include <QQmlComponent>
#include <QQmlContext>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QUuid>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

namespace
{
// An item that acts as a button (it has a clicked() signal, or is named
// one), or a table's column header, whose title must show whole too.
bool isButton(const QQuickItem* item)
{
    return item->metaObject()->indexOfSignal("clicked()") >= 0 || item->objectName().endsWith("Button") ||
           QByteArray(item->metaObject()->className()).startsWith("HeaderTableStyle");
}

bool isText(const QQuickItem* item)
{
    return item->inherits("QQuickText");
}

QString describe(const QQuickItem* text, const QString& why)
{
    return QString("\"%1\" (%2 in %3): %4")
        .arg(text->property("text").toString(), text->objectName(),
             text->parentItem() ? text->parentItem()->metaObject()->className() : "", why);
}

// A shown text cut by its item: elided, or wider than its item or than the
// button around it.
QString cutOf(const QQuickItem* text, const QQuickItem* button)
{
    if (text->property("truncated").toBool())
        return describe(text, "elided");
    const qreal contentWidth = text->property("contentWidth").toReal();
    if (contentWidth > text->width() + 1)
        return describe(text, QString("%1 px of text in %2 px").arg(contentWidth).arg(text->width()));
    if (button)
    {
        // Where the text's ink lies, whatever its alignment in its item.
        const qreal alignment = text->property("horizontalAlignment").toInt();
        qreal left = 0;
        if (alignment == Qt::AlignHCenter)
            left = (text->width() - contentWidth) / 2;
        else if (alignment == Qt::AlignRight)
            left = text->width() - contentWidth;
        const QRectF ink = text->mapRectToItem(button, QRectF(left, 0, contentWidth, text->height()));
        if (ink.left() < -1 || ink.right() > button->width() + 1)
            return describe(text, QString("runs out of its %1 px button").arg(button->width()));
    }
    return QString();
}

// Every shown text inside a button or a column header under root whose text
// is cut.
void collectCutTexts(QQuickItem* root, QQuickItem* button, QStringList& cut)
{
    if (!root || !root->isVisible() || root->opacity() <= 0)
        return;
    if (!button && isButton(root))
        button = root;
    if (isText(root) && button && !root->property("text").toString().isEmpty() && root->width() > 0)
    {
        const QString why = cutOf(root, button);
        if (!why.isEmpty())
            cut << why;
    }
    for (QQuickItem* child : root->childItems())
        collectCutTexts(child, button, cut);
}
// Words that stay as they are in a Russian interface: the names of
// products and services, and the abbreviations Russian uses too.
const QStringList& keptWords()
{
    static const QStringList words{"Quendra", "YouTube", "Youtube", "Telegram", "IP",   "USB",
                                   "URL",     "RTSP",    "HTTP",    "rtsp",     "http", "https",
                                   "ID",      "API",     "FPS",     "OK",       "ROI",  "SOCKS"};
    return words;
}

// What a shown text says in English: its Latin words, once the names
// given (devices, users) and the addresses (links, host names, paths, e-mail
// addresses) are taken out.
QStringList englishWords(QString text, const QStringList& names)
{
    // Rich text: what it shows, not its markup.
    static const QRegularExpression markup("<[^>]*>");
    text.replace(markup, " ");
    text.replace("&nbsp;", " ");
    text.replace(QChar(0xa0), ' ');
    for (const QString& name : names)
        if (!name.isEmpty())
            text.replace(name, " ");
    static const QRegularExpression addresses("[a-zA-Z][a-zA-Z0-9+.-]*://\\S*|\\S+@\\S+|(?:[/~][\\w.-]+)+/"
                                              "?|\\b[\\w-]+(?:\\.[\\w-]+)+(?::\\d+)?\\b");
    text.replace(addresses, " ");
    QStringList found;
    static const QRegularExpression word("[A-Za-z]{2,}");
    auto it = word.globalMatch(text);
    while (it.hasNext())
    {
        const QString w = it.next().captured(0);
        if (!keptWords().contains(w))
            found << w;
    }
    return found;
}

// A shown text whose ink lies over a shown image beside it (a label drawn
// over its icon), or empty.
QString drawnOverAnImage(const QQuickItem* text)
{
    const QQuickItem* parent = text->parentItem();
    if (!parent)
        return QString();
    const qreal contentWidth = text->property("contentWidth").toReal();
    const int alignment = text->property("horizontalAlignment").toInt();
    qreal left = 0;
    if (alignment == Qt::AlignHCenter)
        left = (text->width() - contentWidth) / 2;
    else if (alignment == Qt::AlignRight)
        left = text->width() - contentWidth;
    const qreal contentHeight = text->property("contentHeight").toReal();
    const QRectF ink = text->mapRectToItem(
        parent, QRectF(left, (text->height() - contentHeight) / 2, contentWidth, contentHeight));
    for (const QQuickItem* sibling : parent->childItems())
        if (sibling != text && sibling->isVisible() && sibling->inherits("QQuickImage") &&
            ink.intersects(QRectF(sibling->x(), sibling->y(), sibling->width(), sibling->height())
                               .adjusted(1, 1, -1, -1)))
            return describe(text, "drawn over an image");
    return QString();
}

// Where a shown text's ink lies in the scene: its content's box, placed in
// its item by its paddings and alignments.
QRectF inkInScene(const QQuickItem* text)
{
    const qreal contentWidth = text->property("contentWidth").toReal();
    const qreal contentHeight = text->property("contentHeight").toReal();
    const qreal leftPadding = text->property("leftPadding").toReal();
    const qreal rightPadding = text->property("rightPadding").toReal();
    const qreal topPadding = text->property("topPadding").toReal();
    const qreal bottomPadding = text->property("bottomPadding").toReal();
    const int h = text->property("horizontalAlignment").toInt();
    const int v = text->property("verticalAlignment").toInt();
    const qreal freeWidth = text->width() - leftPadding - rightPadding - contentWidth;
    const qreal freeHeight = text->height() - topPadding - bottomPadding - contentHeight;
    qreal left = leftPadding;
    if (h == Qt::AlignHCenter)
        left += freeWidth / 2;
    else if (h == Qt::AlignRight)
        left += freeWidth;
    qreal top = topPadding;
    if (v == Qt::AlignVCenter)
        top += freeHeight / 2;
    else if (v == Qt::AlignBottom)
        top += freeHeight;
    return text->mapRectToScene(QRectF(left, top, qMin(contentWidth, text->width()), contentHeight));
}

// The part of the scene a shown item can show: the window, cut by every
// clipping item that holds it.
QRectF shownArea(const QQuickItem* item)
{
    QRectF area(QPointF(0, 0), item->window() ? QSizeF(item->window()->size()) : QSizeF(1e6, 1e6));
    for (const QQuickItem* at = item->parentItem(); at; at = at->parentItem())
        if (at->clip())
            area &= at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
    return area;
}

// What a shown text shows: its ink as far as its clipping holders let it,
// and, when part of it is cut away at the left or right while the rest
// shows (a title cut by its column), why.
struct ShownText
{
    const QQuickItem* item;
    QRectF ink;
    QRectF shown;
};

// The list view that scrolls sideways (a table whose columns are wider
// than its window) in which the text lies, or null: what lies beyond its
// sides is scrolled to, not cut.
QQuickItem* sidewaysListOf(const QQuickItem* text)
{
    for (QQuickItem* at = text->parentItem(); at; at = at->parentItem())
        if (at->inherits("QQuickListView") && at->property("contentWidth").toReal() > at->width() + 1)
            return at;
    return nullptr;
}

// The table's column header cell that holds the text, or null.
QQuickItem* headerCellOf(const QQuickItem* text)
{
    for (QQuickItem* at = text->parentItem(); at; at = at->parentItem())
        if (QByteArray(at->metaObject()->className()).startsWith("HeaderTableStyle"))
            return at;
    return nullptr;
}

bool cutAtASide(const ShownText& t)
{
    return t.shown.left() > t.ink.left() + 1 || t.shown.right() < t.ink.right() - 1;
}

// Whether the list's window could have opened wide enough for the list's
// columns on its screen.
bool roomForAllColumns(const QQuickItem* list)
{
    const QQuickWindow* window = list->window();
    if (!window || !window->screen())
        return false;
    const qreal need = window->width() + list->property("contentWidth").toReal() - list->width();
    return need <= window->screen()->availableGeometry().width();
}

// A text cut at a side by what holds it. In a table that scrolls sideways
// only a column title counts, and only as the window first opens with room
// on the screen for all its columns: it shows the titles it shows whole,
// none cut at the table's side (the titles a user scrolls to are looked at
// by scrolledTitleFaults()).
QString cutAtTheSides(const ShownText& t, bool firstSize)
{
    if (t.shown.isEmpty() || !cutAtASide(t))
        return QString();
    if (const QQuickItem* list = sidewaysListOf(t.item))
    {
        if (!firstSize || !headerCellOf(t.item) || !roomForAllColumns(list))
            return QString();
        return describe(t.item, QString("column title cut at the table's side as the window opens "
                                        "(%1 of %2 px shown)")
                                    .arg(t.shown.width())
                                    .arg(t.ink.width()));
    }
    return describe(t.item, QString("cut at its side by the item that holds it (%1 of %2 px shown)")
                                .arg(t.shown.width())
                                .arg(t.ink.width()));
}

// Every line drawn in the window (a thin rectangle, a frame's border) and
// every picture, with the item that draws it.
struct Drawn
{
    const QQuickItem* item;
    QRectF rect;
    bool line;
};

void collectDrawn(QQuickItem* root, QList<Drawn>& drawn)
{
    if (!root || !root->isVisible() || root->opacity() <= 0)
        return;
    const QRectF box = root->mapRectToScene(QRectF(0, 0, root->width(), root->height()));
    if (root->inherits("QQuickRectangle") && root->width() > 0 && root->height() > 0)
    {
        const QColor fill = root->property("color").value<QColor>();
        QObject* border = root->property("border").value<QObject*>();
        const qreal borderWidth = border ? border->property("width").toReal() : 0;
        const QColor borderColor = border ? border->property("color").value<QColor>() : QColor();
        if ((root->width() <= 2 || root->height() <= 2) && fill.alpha() > 0)
            drawn << Drawn{root, box, true};
        else if (borderWidth > 0 && borderColor.alpha() > 0)
        {
            const qreal w = borderWidth;
            drawn << Drawn{root, QRectF(box.left(), box.top(), box.width(), w), true}
                  << Drawn{root, QRectF(box.left(), box.bottom() - w, box.width(), w), true}
                  << Drawn{root, QRectF(box.left(), box.top(), w, box.height()), true}
                  << Drawn{root, QRectF(box.right() - w, box.top(), w, box.height()), true};
        }
    }
    else if (root->inherits("QQuickImage") && root->width() > 0 && root->height() > 0)
        drawn << Drawn{root, box, false};
    for (QQuickItem* child : root->childItems())
        collectDrawn(child, drawn);
}

void collectShownTexts(QQuickItem* root, QList<ShownText>& texts)
{
    if (!root || !root->isVisible() || root->opacity() <= 0)
        return;
    if (isText(root) && root->width() > 0 && !root->property("text").toString().trimmed().isEmpty())
    {
        const QRectF ink = inkInScene(root);
        texts << ShownText{root, ink, ink & shownArea(root)};
    }
    for (QQuickItem* child : root->childItems())
        collectShownTexts(child, texts);
}

// Two texts side by side on one line with less room between them than two
// blanks of their font: they read as one (a label and its value). Pieces
// that a row puts together into one line (the status line) are one text.
bool crowds(const ShownText& first, const ShownText& second)
{
    const QQuickItem* row = first.item->parentItem();
    if (row && row == second.item->parentItem() && row->inherits("QQuickRow"))
        return false;
    // (words on both sides: digits and signs beside each other, as a time's
    // "00", ":" and "00", are one value)
    static const QRegularExpression letter("\\p{L}");
    if (!first.item->property("text").toString().contains(letter) ||
        !second.item->property("text").toString().contains(letter))
        return false;
    const QRectF& a = first.shown;
    const QRectF& b = second.shown;
    if (a.isEmpty() || b.isEmpty())
        return false;
    const qreal sameLine = qMin(a.bottom(), b.bottom()) - qMax(a.top(), b.top());
    if (sameLine < qMin(a.height(), b.height()) / 2)
        return false;
    const qreal gap = a.right() <= b.left() ? b.left() - a.right() : a.left() - b.right();
    return gap >= 0 && gap < 8;
}

// The shown texts of the window that are cut at a side by what holds them,
// that run into another shown text, or through which a line runs or over
// which a picture lies (each drawn inside what holds it).
QStringList overlapsOf(QQuickWindow* window, bool firstSize)
{
    QList<ShownText> texts;
    collectShownTexts(window->contentItem(), texts);
    QList<Drawn> drawn;
    collectDrawn(window->contentItem(), drawn);
    QStringList faults;
    for (int i = 0; i < texts.size(); ++i)
    {
        const ShownText& t = texts.at(i);
        const QString cut = cutAtTheSides(t, firstSize);
        if (!cut.isEmpty())
            faults << cut;
        // (the ink's outer pixel may touch a neighbour's)
        const QRectF core = t.shown.adjusted(2, 2, -2, -2);
        if (core.width() <= 0 || core.height() <= 0)
            continue;
        for (int j = i + 1; j < texts.size(); ++j)
        {
            const QRectF other = texts.at(j).shown.adjusted(2, 2, -2, -2);
            if (other.width() > 0 && other.height() > 0 && core.intersects(other))
                faults << describe(
                    t.item, QString("runs into \"%1\"").arg(texts.at(j).item->property("text").toString()));
            else if (crowds(t, texts.at(j)))
                faults << describe(t.item, QString("stands too close to \"%1\" on its line to read apart")
                                               .arg(texts.at(j).item->property("text").toString()));
        }
        for (const Drawn& d : drawn)
        {
            const QRectF part = d.rect & shownArea(d.item);
            if (!part.isEmpty() && core.intersects(part) && !d.item->isAncestorOf(t.item))
                faults << describe(
                    t.item,
                    d.line ? QString("a line of a %1 runs through it").arg(d.item->metaObject()->className())
                           : QString("a picture lies over it"));
        }
    }
    return faults;
}

// The column titles of the window's tables that scroll sideways: each one
// not shown whole is scrolled into view as a user does (the wheel's sideways
// turns over the table), and must then show whole inside its own cell and
// the table. Each table is scrolled back to its start after.
QStringList scrolledTitleFaults(QQuickWindow* window)
{
    QList<ShownText> texts;
    collectShownTexts(window->contentItem(), texts);
    QStringList faults;
    QList<QPair<QQuickItem*, qreal>> scrolled;
    for (const ShownText& listed : texts)
    {
        QQuickItem* cell = headerCellOf(listed.item);
        QQuickItem* list = sidewaysListOf(listed.item);
        if (!cell || !list)
            continue;
        const auto inkNow = [&] { return inkInScene(listed.item); };
        const auto shownNow = [&] { return inkNow() & shownArea(listed.item); };
        if (!shownNow().isEmpty() && shownNow().width() >= inkNow().width() - 1)
            continue;
        // (a table too low to show its titles at all has nothing to scroll to)
        const QRectF holder = shownArea(listed.item);
        if (holder.top() > inkNow().bottom() - 1 || holder.bottom() < inkNow().top() + 1)
            continue;
        bool known = false;
        for (const auto& s : scrolled)
            known = known || s.first == list;
        if (!known)
            scrolled << qMakePair(list, list->property("contentX").toReal());
        // The cell whole between the table's sides, a wheel's turn at a time.
        // (the pointer put over the table once: each turn is one run of
        // xdotool)
        const QPoint over = DisplayServer::screenPoint(list, QPointF(list->width() / 2, list->height() / 2));
        DisplayServer::moveTo(over);
        DisplayServer::pointerHandledAt(over);
        for (int turn = 0; turn < 100; ++turn)
        {
            const QRectF area = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            const QRectF place = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
            if (place.left() >= area.left() - 1 && place.right() <= area.right() + 1)
                break;
            const qreal before = list->property("contentX").toReal();
            DisplayServer::xdotool({"click", place.right() > area.right() + 1 ? "7" : "6"});
            DisplayServer::inputHandled();
            if (!QTest::qWaitFor([&] { return list->property("contentX").toReal() != before; }, 5000))
                break;
        }
        if (!DisplayServer::waitFreshFrames(window))
            faults << "the window drew no frame after the table was scrolled";
        const QRectF ink = inkNow();
        const QRectF inCell = ink & cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
        const QRectF shown = shownNow();
        if (inCell.width() < ink.width() - 1)
            faults << describe(listed.item, QString("column title wider than its cell (%1 of %2 px inside)")
                                                .arg(inCell.width())
                                                .arg(ink.width()));
        else if (shown.width() < ink.width() - 1)
            faults << describe(listed.item, QString("column title not shown whole once scrolled to "
                                                    "(%1 of %2 px shown)")
                                                .arg(shown.width())
                                                .arg(ink.width()));
    }
    for (const auto& s : scrolled)
        s.first->setProperty("contentX", s.second);
    return faults;
}

// Whether an elided text shows whole in the tool tip of the table cell that
// holds it (while the pointer rests on the cell), or in that of the live
// tile whose reason it shows (while the pointer rests on the tile).
bool wholeInToolTip(const QQuickItem* text)
{
    const QString whole = text->property("text").toString();
    const QQuickItem* cell = text->parentItem();
    const QObject* tip =
        cell ? cell->findChild<QObject*>("cellToolTip", Qt::FindDirectChildrenOnly) : nullptr;
    if (text->objectName() == "issueText")
        for (const QQuickItem* at = cell; at && !tip; at = at->parentItem())
            tip = at->findChild<QObject*>("issueToolTip", Qt::FindDirectChildrenOnly);
    return tip && tip->property("text").toString() == whole;
}

// Every shown text under root with English words in it, and every shown
// text wider than its item or cut by it (an elided one that a tool tip
// shows whole is not).
void collectTextFaults(QQuickItem* root, const QStringList& names, QStringList& english, QStringList& cut)
{
    if (!root || !root->isVisible() || root->opacity() <= 0)
        return;
    const bool input = root->inherits("QQuickTextInput");
    if ((isText(root) || input) && root->width() > 0)
    {
        const QString text =
            input ? root->property("displayText").toString() : root->property("text").toString();
        // What a field holds for the user to change is the user's own (a
        // name, an address, a value): its label and placeholder are looked at.
        const bool users = input && !root->property("readOnly").toBool();
        const bool secret = input && root->property("echoMode").toInt() != 0;
        if (!text.isEmpty() && !secret && !users)
        {
            const QStringList words = englishWords(text, names);
            if (!words.isEmpty())
                english << describe(root, "English: " + words.join(" "));
            if (isText(root))
            {
                // A name the user gave may be longer than any place for it:
                // shown elided, it must still keep clear of what is beside it.
                const bool tipped = root->property("truncated").toBool() && wholeInToolTip(root);
                const QString why = names.contains(text) || tipped ? QString() : cutOf(root, nullptr);
                if (!why.isEmpty())
                    cut << why;
                const QString over = drawnOverAnImage(root);
                if (!over.isEmpty())
                    cut << over;
            }
        }
    }
    if (input)
    {
        // (a text field's own, or that of the control around the input)
        QString placeholder = root->property("placeholderText").toString();
        if (placeholder.isEmpty() && root->parentItem())
            placeholder = root->parentItem()->property("placeholderText").toString();
        if (!placeholder.isEmpty() && !englishWords(placeholder, names).isEmpty())
            english << QString("placeholder \"%1\"").arg(placeholder);
    }
    for (QQuickItem* child : root->childItems())
        collectTextFaults(child, names, english, cut);
}
// Where a shown text wraps, as the text item lays it out: each line's
// text, from a layout of the item's text in its font, width and wrap mode
// (styled text through its markup). Empty for a text on one line.
QStringList wrappedLines(const QQuickItem* text)
{
    const int wrap = text->property("wrapMode").toInt();
    const QString shown = text->property("text").toString();
    if (wrap == QTextOption::NoWrap || shown.isEmpty())
        return {};
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(text->property("font").value<QFont>());
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapMode(wrap));
    document.setDefaultTextOption(option);
    // (Text.PlainText 0, Text.AutoText 2 as plain unless it is markup)
    const int format = text->property("textFormat").toInt();
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(shown)))
        document.setPlainText(shown);
    else
        document.setHtml(shown);
    document.setTextWidth(text->width() - text->property("leftPadding").toReal() -
                          text->property("rightPadding").toReal());
    // (the layout is made on demand: its size asks for all of it)
    document.size();
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    {
        const QTextLayout* layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i)
        {
            const QTextLine line = layout->lineAt(i);
            lines << block.text().mid(line.textStart(), line.textLength());
        }
    }
    return lines.size() > 1 ? lines : QStringList();
}

// A shown text that a line break cuts inside a word (between two letters or
// digits, or inside a name the user gave that fits on a line), or whose
// lines are more than its item's height shows (its rows run over the
// edge), or empty.
QString brokenWordIn(const QQuickItem* text, const QStringList& names)
{
    const QStringList lines = wrappedLines(text);
    const QString why = [&]() -> QString
    {
        static const QRegularExpression endsInWord("[\\p{L}\\p{N}]$");
        static const QRegularExpression startsInWord("^[\\p{L}\\p{N}]");
        const int shownLines = text->property("truncated").toBool()
                                   ? qMin<int>(lines.size(), text->property("lineCount").toInt())
                                   : lines.size();
        for (int i = 0; i + 1 < shownLines; ++i)
        {
            // (a blank that joins words of one name is a blank inside it)
            const QString line = QString(lines.at(i)).replace(QChar(0xa0), ' ').trimmed();
            const QString next = QString(lines.at(i + 1)).replace(QChar(0xa0), ' ').trimmed();
            // (a line that ends in a blank or a line separator of its own
            // ends at a word's end)
            if (!lines.at(i).endsWith(QChar::LineSeparator) && !lines.at(i).endsWith(' ') &&
                line.contains(endsInWord) && next.contains(startsInWord))
                return QString("a line break inside a word: \"%1|%2\"").arg(line, next);
            const QFontMetricsF metrics(text->property("font").value<QFont>());
            for (const QString& name : names)
                for (int cut = 1; name.size() > 1 && cut < name.size(); ++cut)
                {
                    const QString head = name.left(cut).trimmed();
                    const QString tail = name.mid(cut).trimmed();
                    if (!head.isEmpty() && !tail.isEmpty() && line.endsWith(head) && next.startsWith(tail) &&
                        metrics.horizontalAdvance(name) < text->width())
                        return QString("a line break inside the name \"%1|%2\"").arg(head, tail);
                }
        }
        return QString();
    }();
    if (!why.isEmpty())
        return describe(text, why);
    const qreal contentHeight = text->property("contentHeight").toReal();
    if (text->property("lineCount").toInt() > 1 && contentHeight > text->height() + 1)
        return describe(text, QString("%1 lines of %2 px in %3 px")
                                  .arg(text->property("lineCount").toInt())
                                  .arg(contentHeight)
                                  .arg(text->height()));
    return QString();
}

// Every shown text under root broken inside a word (brokenWordIn()).
void collectBrokenWords(QQuickItem* root, const QStringList& names, QStringList& broken)
{
    if (!root || !root->isVisible() || root->opacity() <= 0)
        return;
    if (isText(root) && root->width() > 0 && !root->property("text").toString().trimmed().isEmpty())
    {
        const QString why = brokenWordIn(root, names);
        if (!why.isEmpty())
            broken << why;
    }
    for (QQuickItem* child : root->childItems())
        collectBrokenWords(child, names, broken);
}
} // namespace

// "Today" and the day's bars, events and recordings are read at a set time
// of day, whatever the hour the suite starts.
CORVANE_FIXED_TIME_OF_DAY("14:00:00")

class TestRussian : public QObject
{
    Q_OBJECT

    ServerRun m_server;
    ShellFixture m_client;
    quint16 m_port = 0;
    // The administrator's wire connection, and the camera with a long name
    // that the last cases choose (added by the first of them).
    WireTestClient m_wire;
    qint64 m_longNamed = 0;

    QQuickWindow* main() { return m_client.main; }
    QQuickItem* item(const char* name) { return ShellFixture::item(main(), name); }

    // The cut button texts of a window, after a screenshot of what the X
    // server shows of it.
    // The screens whose buttons are checked as they open (checkWindow).
    static QStringList buttonScreens()
    {
        return {"desktop",          "eventsFilter",
                "devices",          "deviceEditor",
                "deviceDetection",  "devicePasswords",
                "deviceSearch",     "archive",
                "archiveExtended",  "settingsGeneral",
                "settingsStorage",  "settingsYoutube",
                "settingsTelegram", "users"};
    }

    QStringList checkWindow(QQuickWindow* window, const QString& name)
    {
        QStringList cut;
        if (!window || !DisplayServer::waitShown(window, 10000))
            return {QString("window %1 not shown").arg(name)};
        // The X server shows what Qt draws of the screen now (a clock or a
        // busy sign may move in between; a page not yet shown differs in
        // most of the window).
        QImage shown;
        double share = 0;
        if (!QTest::qWaitFor(
                [&]
                {
                    // A frame put on the screen first: a grab of the scene
                    // alone would leave the window nothing new to draw.
                    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
                    window->update();
                    if (!swapped.wait(10000))
                        return false;
                    // (a window taller than the screen: its part on the screen)
                    shown = DisplayServer::grabScreen(window);
                    share = DisplayServer::sameShare(
                        shown, window->grabWindow().copy(QRect(QPoint(0, 0), shown.size())));
                    return share > 0.9;
                },
                20000))
            cut << QString("window %1 shows something else than its screen (%2 alike)").arg(name).arg(share);
        shown.save(screenshotPath("russian-" + name));
        collectCutTexts(window->contentItem(), nullptr, cut);
        return cut;
    }
    // The shown top-level window, other than the main one, that holds the named item.
    QQuickWindow* windowWith(const char* itemName)
    {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (auto* quick = qobject_cast<QQuickWindow*>(w))
                if (quick != main() && quick->isVisible() && DisplayServer::isShown(quick) &&
                    ShellFixture::visualItem(quick->contentItem(), itemName))
                    return quick;
        return nullptr;
    }
    int windowsOpen()
    {
        int n = 0;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            n += w->isVisible() ? 1 : 0;
        return n;
    }
    // The middle of the device table's name column.
    static constexpr int NameX = 310;
    void clickPage(const char* tab, const char* page)
    {
        QVERIFY(DisplayServer::click(item(tab)));
        QTRY_VERIFY_WITH_TIMEOUT(item(page) && item(page)->isVisible(), 10000);
    }
    // The device page, its first row selected by a click on its name.
    void selectFirstDevice()
    {
        clickPage("tabDevices", "pageDevices");
        QQuickItem* view = item("deviceTableView");
        int top = -1;
        QTRY_VERIFY_WITH_TIMEOUT((top = QuickItems::rowTop(view, 0, NameX)) >= 0, 10000);
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(view, QPointF(NameX, top + 10)));
        QTRY_COMPARE_WITH_TIMEOUT(view->property("currentRow").toInt(), 0, 10000);
    }
    // A camera whose name takes more room than its place beside a label
    // has, on the media server and in the client's list.
    void addLongNamedCamera()
    {
        if (m_longNamed > 0)
            return;
        m_longNamed = ServerDevices::addCamera(
            m_wire, ServerDevices::rtspType(m_wire),
            QString::fromUtf8("Камера у главного входа на склад номер два, северная сторона, над воротами, "
                              "смотрит на площадку для разгрузки машин и на въезд со стороны улицы"),
            "rtsp://127.0.0.1:9/long");
        QVERIFY(m_longNamed > 0);
        QObject* devices = main()->findChild<QObject*>("globalDeviceController");
        QVERIFY(devices);
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(devices, "id", QString::number(m_longNamed)) >= 0, 20000);
    }
    // The camera chosen as a user does: the button opens the device table
    // in its selection state, a click on the camera's row, then the select
    // button.
    void chooseDevice(QQuickItem* button, qint64 id)
    {
        QVERIFY(DisplayServer::click(button));
        QQuickWindow* devices = DisplayServer::waitWindow("deviceTable");
        QVERIFY(devices);
        QQuickItem* table = ShellFixture::item(devices, "deviceTable");
        QQuickItem* view = ShellFixture::item(devices, "deviceTableView");
        QVERIFY(table && view);
        QObject* controller = table->property("deviceController").value<QObject*>();
        QVERIFY(controller);
        int row = -1;
        QTRY_VERIFY_WITH_TIMEOUT((row = QuickItems::rowOf(controller, "id", QString::number(id))) >= 0,
                                 10000);
        int top = -1;
        QTRY_VERIFY_WITH_TIMEOUT((top = QuickItems::rowTop(view, row, 100)) >= 0, 10000);
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(view, QPointF(100, top + 10)));
        QTRY_COMPARE_WITH_TIMEOUT(view->property("currentRow").toInt(), row, 10000);
        QVERIFY(DisplayServer::click(ShellFixture::item(devices, "selectButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("deviceTable"), 10000);
    }
    // The seeded camera whose events the walk shows.
    static constexpr const char* EventCamera = "Default camera 0";
    // Two events of that camera that the media server detected as an
    // unidentified object, today at 00:00:01 and 00:00:03 (a set time of
    // day: past at any hour a run starts), for the events table, the event
    // window and the archive's panels.
    // A finished event row of the walk's camera, as the media server writes
    // it: what went wrong, or empty.
    static QString insertEvent(QSqlDatabase& db, qint64 start, qint64 ms, const QString& file,
                               qint64 inserted, const QString& detected)
    {
        QSqlQuery q(db);
        q.prepare("INSERT INTO archive (rstIDDevice, rstIdOwner, deviceName, type, archiveUuid, dtStart, "
                  "dtEnd, duration, xOffset, filePath, final, dtInsert, dtUpdate, detected, "
                  "youtubeUploadedStatus, tgUploadedStatus) SELECT id, rstIdOwner, deviceName, 2, :u, :s, "
                  ":e, :d, :x, :f, 1, :i, :i, :det, 'created', 'created' FROM device "
                  "WHERE deviceName = :camera");
        q.bindValue(":camera", EventCamera);
        q.bindValue(":u", QUuid::createUuid().toString());
        q.bindValue(":s", start);
        q.bindValue(":e", start + ms);
        q.bindValue(":d", ms);
        q.bindValue(":x", qint64(ArchiveClips::secondsOfDay(start) * 1000));
        q.bindValue(":f", file);
        q.bindValue(":i", inserted);
        q.bindValue(":det", detected);
        return q.exec() && q.numRowsAffected() == 1 ? QString() : "row not added: " + q.lastError().text();
    }
    void addEvents()
    {
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
            db.setDatabaseName(m_server.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
            for (int second : {1, 3})
            {
                const qint64 start = QDateTime(QDate::currentDate(), QTime(0, 0, second)).toMSecsSinceEpoch();
                const QString error = insertEvent(
                    db, start, 2000,
                    m_server.path(QString("VideoArchive/camera-1/events/event-%1.mp4").arg(second)), start,
                    "Unidentified object");
                QVERIFY2(error.isEmpty(), qPrintable(error));
            }
            // The recording: a real clip, listed last in the events table
            // (inserted before the two others).
            QVERIFY(ArchiveClips::makeClip(recordingPath(), "testsrc2", RecordingSeconds));
            const QString error =
                insertEvent(db, recordingStart(), RecordingSeconds * 1000, recordingPath(),
                            QDateTime(QDate::currentDate(), QTime(0, 0, 0)).toMSecsSinceEpoch(), Detections);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        QSqlDatabase::removeDatabase(connection);
    }
    // A recording of the same camera in which the detector saw many kinds of
    // objects (its class names joined as the media server writes them): more
    // than a table's cell shows.
    static constexpr const char* Detections = "bicycle, bus, car, cat, dog, motorbike, person";
    static constexpr int RecordingSeconds = 10;
    QString recordingPath() { return m_server.path("VideoArchive/camera-1/events/detections.mp4"); }
    // Today at 00:01:00 (a set time of day).
    static qint64 recordingStart()
    {
        return QDateTime(QDate::currentDate(), QTime(0, 1, 0)).toMSecsSinceEpoch();
    }
    // The detector's class names in it, shown as the detector names them
    // (as the live tiles show them).
    static QStringList detectionNames() { return QString(Detections).split(", "); }
    // The first row of the events table (the latest event) opened by a
    // double click, as a user opens an event.
    QQuickWindow* openFirstEvent()
    {
        clickPage("tabDesktop", "pageDesktop");
        QQuickItem* view = item("eventsTableView");
        int top = -1;
        if (!QTest::qWaitFor([&] { return (top = QuickItems::rowTop(view, 0, 150)) >= 0; }, 20000))
            return nullptr;
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(view, QPointF(150, top + 10)), 1, 2);
        QQuickWindow* found = nullptr;
        QTest::qWaitFor([&] { return (found = windowWith("externalArchivePlayer")) != nullptr; }, 20000);
        return found;
    }
    void setLanguage(const QString& lang)
    {
        QObject* translator = m_client.engine->rootContext()->contextProperty("TR").value<QObject*>();
        QVERIFY(translator && QMetaObject::invokeMethod(translator, "setLocale", Q_ARG(QString, lang)));
    }
    void closeFrameWindow(QQuickWindow* window)
    {
        if (!window)
            return;
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 10000);
    }

    // Opens a screen as a user does; *own is a window of the screen's
    // own, to be closed at the end. Null when it does not open.
    void openScreen(const QString& screen, QQuickWindow** shownWindow, QQuickWindow** ownWindow)
    {
        QQuickWindow*& window = *shownWindow;
        window = main();
        QQuickWindow*& own = *ownWindow;
        own = nullptr;
        if (screen == "desktop")
            clickPage("tabDesktop", "pageDesktop");
        else if (screen == "eventsFilter")
        {
            clickPage("tabDesktop", "pageDesktop");
            QVERIFY(DisplayServer::click(item("eventsFilterButton")));
            window = own = DisplayServer::waitWindow("eventsFilterEditor");
        }
        else if (screen == "devices")
            clickPage("tabDevices", "pageDevices");
        else if (screen == "deviceEditor")
        {
            clickPage("tabDevices", "pageDevices");
            QVERIFY(DisplayServer::click(item("deviceAddButton")));
            window = own = DisplayServer::waitWindow("deviceEditor", 20000);
        }
        else if (screen == "deviceDetection")
        {
            // The detection of the media server's first camera.
            selectFirstDevice();
            QVERIFY(DisplayServer::click(item("deviceEditButton")));
            window = own = DisplayServer::waitWindow("deviceEditor", 20000);
            QVERIFY(window);
            {
                QQuickItem* tab = ShellFixture::item(window, "tabDetection");
                QTRY_VERIFY_WITH_TIMEOUT(tab->isEnabled(), 10000);
                QVERIFY(DisplayServer::click(tab));
                QQuickItem* detection = ShellFixture::item(window, "deviceDetectionForm");
                QTRY_VERIFY_WITH_TIMEOUT(detection && detection->isVisible(), 10000);
            }
        }
        else if (screen == "devicePasswords")
        {
            clickPage("tabDevices", "pageDevices");
            QVERIFY(DisplayServer::click(item("devicePasswordsButton")));
            window = own = DisplayServer::waitWindow("devicePasswordTable");
        }
        else if (screen == "deviceSearch")
        {
            clickPage("tabDevices", "pageDevices");
            QVERIFY(DisplayServer::click(item("deviceSearchButton")));
            window = own = DisplayServer::waitWindow("searchDeviceTable");
        }
        else if (screen == "archive")
        {
            clickPage("tabArchive", "pageArchive");
            // The cursor at a set time of day, not the computer's: 12:12:02
            // at the right end of the lines (where the page opened at that
            // hour puts it on a window of this width), its time label
            // beside it.
            QQuickItem* timeLine = item("timeLineBox");
            QQuickItem* scale = item("timeLineScale");
            QVERIFY(timeLine && scale && DisplayServer::waitAtRest(scale));
            const double at = 12 * 3600 + 12 * 60 + 2;
            // (zoomed in where the lines are wider than the hours before it)
            timeLine->setProperty("xScaleFactor", qMax(1.0, (scale->width() - 1) * 3600 / (96 * at) * 1.01));
            const double pps = timeLine->property("pixelPerSecond").toDouble();
            QVERIFY(pps > 0);
            timeLine->setProperty("xOffsetSeconds", at - (scale->width() - 1) / pps);
            timeLine->setProperty("currentPosition", at);
            QVERIFY(DisplayServer::waitFreshFrames(main()));
        }
        else if (screen == "archiveRecording")
        {
            // The recording played as a user finds it: the camera's line
            // chosen, the timeline shown around the recording and a press on
            // the scale in its middle; the panel beside the player then
            // names its file.
            clickPage("tabArchive", "pageArchive");
            QQuickItem* timeLine = item("timeLineBox");
            QQuickItem* scale = item("timeLineScale");
            QVERIFY(timeLine && scale && DisplayServer::waitAtRest(scale));
            int line = -1;
            const auto lineOfCamera = [&]
            {
                const QVariantList lines = timeLine->property("lines").toList();
                for (int i = 0; i < lines.size(); ++i)
                    if (lines.at(i).toMap().value("deviceName").toString() == EventCamera)
                        return i;
                return -1;
            };
            QTRY_VERIFY_WITH_TIMEOUT((line = lineOfCamera()) >= 0, 20000);
            DisplayServer::clickAt(item(QString("archiveDeviceRow%1").arg(line).toLatin1().constData()));
            QTRY_COMPARE_WITH_TIMEOUT(timeLine->property("mainCurrentIndex").toInt(), line, 10000);
            const double middle = ArchiveClips::secondsOfDay(recordingStart()) + RecordingSeconds / 2.0;
            timeLine->setProperty("xScaleFactor", 100);
            timeLine->setProperty("xOffsetSeconds", middle - 20);
            QVERIFY(DisplayServer::waitFreshFrames(main()));
            const double x = (middle - timeLine->property("xOffsetSeconds").toDouble()) *
                             timeLine->property("pixelPerSecond").toDouble();
            QVERIFY2(x > 0 && x < scale->width(), qPrintable(QString::number(x)));
            DisplayServer::clickAtPoint(
                DisplayServer::screenPoint(scale, QPointF(x + 0.5, scale->height() / 2)));
            QTRY_VERIFY_WITH_TIMEOUT(
                item("archiveInfoText")->property("text").toString().contains("detections.mp4"), 20000);
        }
        else if (screen == "archiveExtended")
        {
            clickPage("tabArchive", "pageArchive");
            QVERIFY(DisplayServer::click(item("archiveExtendedButton")));
            QTRY_VERIFY_WITH_TIMEOUT((window = own = windowWith("archiveExtendedTable")) != nullptr, 10000);
        }
        else if (screen.startsWith("settings"))
        {
            clickPage("tabSettings", "pageSettings");
            const QByteArray button = screen.toLatin1() + "Button";
            QVERIFY(DisplayServer::click(item(button.constData())));
            QTRY_VERIFY_WITH_TIMEOUT(item(screen.toLatin1().constData())->isVisible(), 10000);
        }
        else if (screen == "userEditor")
        {
            QObject* menuItem = main()->findChild<QObject*>("menuUsers");
            QVERIFY(menuItem && QMetaObject::invokeMethod(menuItem, "triggered"));
            QQuickWindow* users = DisplayServer::waitWindow("userTable");
            QVERIFY(users);
            QVERIFY(DisplayServer::click(ShellFixture::visualItem(users->contentItem(), "addUserButton")));
            window = DisplayServer::waitWindow("userEditor");
            own = users;
        }
        else if (screen == "devicePasswordEditor")
        {
            clickPage("tabDevices", "pageDevices");
            QVERIFY(DisplayServer::click(item("devicePasswordsButton")));
            QQuickWindow* table = DisplayServer::waitWindow("devicePasswordTable");
            QVERIFY(table);
            QVERIFY(DisplayServer::click(
                ShellFixture::visualItem(table->contentItem(), "addDevicePasswordButton")));
            window = DisplayServer::waitWindow("devicePasswordEditor");
            own = table;
        }
        else if (screen == "deleteDevice")
        {
            selectFirstDevice();
            QVERIFY(DisplayServer::click(item("deviceDeleteButton")));
            window = own = DisplayServer::waitWindow("deleteDeviceDialog");
        }
        else if (screen == "deviceSelect")
        {
            // The device table in its selection state, from the events
            // filter (the filter's window is closed after the case).
            clickPage("tabDesktop", "pageDesktop");
            QVERIFY(DisplayServer::click(item("eventsFilterButton")));
            QQuickWindow* filter = DisplayServer::waitWindow("eventsFilterEditor");
            QVERIFY(filter);
            QVERIFY(
                DisplayServer::click(ShellFixture::visualItem(filter->contentItem(), "filterDeviceButton")));
            window = own = DisplayServer::waitWindow("deviceTable");
        }
        else if (screen == "deviceSync")
        {
            // The answer to Sync (the administrator has nothing to sync).
            clickPage("tabDevices", "pageDevices");
            QVERIFY(DisplayServer::click(item("deviceSyncButton")));
            QTRY_VERIFY_WITH_TIMEOUT((window = own = windowWith("explanation")) != nullptr, 20000);
        }
        else if (screen == "eventWindow")
            window = own = openFirstEvent();
        else if (screen == "eventsFloating")
        {
            // The events table dragged by its title over the tool bar: it
            // floats as a window of its own (closed, it docks again).
            clickPage("tabDesktop", "pageDesktop");
            QQuickItem* table = item("eventsTable");
            QVERIFY(table);
            QQuickItem* bar = table->property("titleBar").value<QQuickItem*>();
            QVERIFY(bar && DisplayServer::waitAtRest(bar));
            QVERIFY(DisplayServer::drag(DisplayServer::screenPoint(bar, QPointF(20, bar->height() / 2)),
                                        DisplayServer::screenPoint(item("desktopToolBar"))));
            QTRY_VERIFY_WITH_TIMEOUT(table->property("isWindow").toBool(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT((window = own = qobject_cast<QQuickWindow*>(table->window())) != main(),
                                     10000);
        }
        else if (screen == "longNameYoutube")
        {
            // The stream's camera, one with a long name, chosen beside its label.
            addLongNamedCamera();
            clickPage("tabSettings", "pageSettings");
            QVERIFY(DisplayServer::click(item("settingsYoutubeButton")));
            QTRY_VERIFY_WITH_TIMEOUT(item("settingsYoutube")->isVisible(), 10000);
            // (the stream's box checked first: its fields follow it)
            QQuickItem* box = item("youtubeStreamBox");
            QVERIFY(box);
            if (!box->property("checked").toBool())
                QVERIFY(DisplayServer::click(box->property("titleCheckBox").value<QQuickItem*>()));
            QTRY_VERIFY_WITH_TIMEOUT(item("youtubeSelectDeviceButton")->isEnabled(), 10000);
            chooseDevice(item("youtubeSelectDeviceButton"), m_longNamed);
            QTRY_VERIFY_WITH_TIMEOUT(item("youtubeDeviceText")
                                         ->property("text")
                                         .toString()
                                         .startsWith(QString::fromUtf8("Камера")),
                                     10000);
        }
        else if (screen == "longNameEventsFilter")
        {
            // The events filter's camera, one with a long name.
            addLongNamedCamera();
            clickPage("tabDesktop", "pageDesktop");
            QVERIFY(DisplayServer::click(item("eventsFilterButton")));
            window = own = DisplayServer::waitWindow("eventsFilterEditor");
            QVERIFY(window);
            chooseDevice(ShellFixture::visualItem(window->contentItem(), "filterDeviceButton"), m_longNamed);
            QTRY_VERIFY_WITH_TIMEOUT(ShellFixture::item(window, "filterDeviceText")
                                         ->property("text")
                                         .toString()
                                         .startsWith(QString::fromUtf8("Камера")),
                                     10000);
        }
        else if (screen == "users")
        {
            QObject* menuItem = main()->findChild<QObject*>("menuUsers");
            QVERIFY(menuItem && QMetaObject::invokeMethod(menuItem, "triggered"));
            window = own = DisplayServer::waitWindow("userTable");
        }
    }

private slots:
    void initTestCase()
    {
        if (!DisplayServer::available())
            QSKIP("needs the X test display");
        QVERIFY(m_server.valid());
        m_port = freeTcpPort();
        m_server.writeSettings({{"p2pServer/port", freeTcpPort()}});
        QVERIFY(m_server.startQuietOn(m_port));
        addEvents();
        QVERIFY(m_client.start(m_server.root(), {{"server/port", m_port}, {"generalSettings/lang", "ru"}}));
        QVERIFY(m_wire.signIn(m_port, "admin"));
    }

    // A window a failed case left open would cover the next case's clicks.
    void cleanup()
    {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w != main() && w != m_client.login && w->isVisible())
                w->close();
        QTRY_VERIFY_WITH_TIMEOUT(windowsOpen() == 1, 10000);
    }

    void cleanupTestCase() { m_client.stop(); }

    // The login window opens in English; the main window shows Russian from
    // its first showing on.
    void loginEnglishMainRussianFromItsFirstShowing()
    {
        QQuickItem* connect = ShellFixture::item(m_client.login, "connectButton");
        QTRY_VERIFY_WITH_TIMEOUT(connect && connect->isEnabled(), 10000);
        QVERIFY(DisplayServer::waitShown(m_client.login));
        QCOMPARE(connect->property("text").toString(), QString("Connect"));
        DisplayServer::grabScreen(m_client.login).save(screenshotPath("russian-login"));

        QString tabAtFirstShowing;
        const QMetaObject::Connection shown =
            QObject::connect(main(), &QWindow::visibleChanged, connect,
                             [&](bool visible)
                             {
                                 if (visible && tabAtFirstShowing.isEmpty())
                                     tabAtFirstShowing = item("tabDesktop")->property("text").toString();
                             });
        QVERIFY(DisplayServer::click(connect));
        QTRY_VERIFY_WITH_TIMEOUT(main()->isVisible(), 20000);
        QObject::disconnect(shown);
        QVERIFY(DisplayServer::waitShown(main(), 10000));
        QCOMPARE(tabAtFirstShowing, QString::fromUtf8("Рабочий стол"));
        QCOMPARE(item("tabSettings")->property("text").toString(), QString::fromUtf8("Настройки"));
        QTRY_COMPARE_WITH_TIMEOUT(m_client.net("amountAuthorizedConnections").toLongLong(), 1LL, 10000);
    }

    // A refusal shown before the language is switched is said again in
    // the new language.
    void refusalFollowsTheLanguage()
    {
        QQmlComponent component(m_client.engine.get());
        component.setData("import QtQuick 2.15\nimport \"qrc:/qml/components/text\"\nRefusalText {}\n",
                          QUrl("qrc:/qml/refusalProbe.qml"));
        std::unique_ptr<QObject> refusal(component.create(qmlContext(main()->contentItem())));
        QVERIFY2(refusal, qPrintable(component.errorString()));
        setLanguage("en");
        const QVariantMap answer{{"ERRCODE", 5}};
        QVERIFY(QMetaObject::invokeMethod(refusal.get(), "show", Q_ARG(QVariant, answer),
                                          Q_ARG(QVariant, QVariant())));
        QCOMPARE(refusal->property("text").toString(),
                 QString("The record no longer exists on the media server."));
        setLanguage("ru");
        QTRY_VERIFY_WITH_TIMEOUT(englishWords(refusal->property("text").toString(), {}).isEmpty(), 5000);
        QVERIFY(!refusal->property("text").toString().isEmpty());
    }

    // A camera's kept reason (a live answer said why it fails) is said again
    // in the language the user switches to, and the tiles are told so: it
    // used to stay in the language of the moment the answer came.
    void keptCameraReasonFollowsTheLanguage()
    {
        QObject* globals = main()->findChild<QObject*>("globalObjects");
        QVERIFY(globals);
        setLanguage("en");
        const QVariant id(987654); // no such device: the reasons are kept by id
        const QVariantMap answer{{"requestParams", QVariantMap{{"idDevice", id}}},
                                 {"ERRCODE", 4000},
                                 {"sourceError", "refused"},
                                 {"sourceErrorSince", QDateTime::currentMSecsSinceEpoch()}};
        QVERIFY(QMetaObject::invokeMethod(globals, "onLiveRequestFailed", Q_ARG(QVariant, answer)));
        const auto issue = [&]
        {
            QVariant text;
            QMetaObject::invokeMethod(globals, "liveIssueOf", Q_RETURN_ARG(QVariant, text),
                                      Q_ARG(QVariant, id));
            return text.toString();
        };
        QVERIFY2(issue().contains("\nCamera refused the connection\nsince "), qPrintable(issue()));
        QSignalSpy told(globals, SIGNAL(liveIssueChanged(QVariant)));
        setLanguage("ru");
        QTRY_VERIFY2_WITH_TIMEOUT(englishWords(issue(), {}).isEmpty(), qPrintable(issue()), 5000);
        QVERIFY2(issue().contains(QString::fromUtf8("\nКамера отклонила подключение\nс ")),
                 qPrintable(issue()));
        QVERIFY(std::any_of(told.begin(), told.end(),
                            [&](const QList<QVariant>& args)
                            { return args.value(0).toString() == id.toString(); }));
        QVERIFY(QMetaObject::invokeMethod(globals, "setLiveIssue", Q_ARG(QVariant, id),
                                          Q_ARG(QVariant, QString())));
    }

    // A detection switch the media server cannot run (its model file is
    // not there) is clicked in the camera editor: the server's reason shows
    // in Russian, naming the missing file as the server does, on the screen
    // as Qt draws it.
    void detectionRefusalIsRussian()
    {
        QQuickWindow* window = nullptr;
        QQuickWindow* own = nullptr;
        openScreen("deviceDetection", &window, &own);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(window && DisplayServer::waitShown(window, 10000));
        QQuickItem* motion = ShellFixture::item(window, "panel_isDetectMotion");
        QQuickItem* objects = ShellFixture::item(window, "panel_isDetectObjects");
        QQuickItem* reason = ShellFixture::item(window, "analyticsRefusedText");
        QVERIFY(motion && objects && reason);
        // Objects detection works on what motion detection saw: motion on
        // first (put back at the end).
        QTRY_VERIFY_WITH_TIMEOUT(motion->isVisible() && motion->isEnabled(), 30000);
        QVERIFY(!motion->property("checked").toBool());
        QVERIFY(QuickItems::drawnAgain(window));
        DisplayServer::clickAt(motion);
        QTRY_VERIFY_WITH_TIMEOUT(objects->isEnabled(), 30000);
        QVERIFY(!objects->property("checked").toBool());
        QVERIFY(QuickItems::drawnAgain(window));
        DisplayServer::clickAt(objects);
        QTRY_VERIFY_WITH_TIMEOUT(reason->isVisible(), 30000);
        // (the first of the model's files that the server looked for)
        const QRegularExpression russian(QString::fromUtf8("^Детекция объектов не может работать: не найден "
                                                           "\\.\\./lib/3rdparty/detectors/MobileNetSSD/"
                                                           "MobileNetSSD_deploy\\.(prototxt|caffemodel)$"));
        const QString shown = reason->property("text").toString();
        QVERIFY2(russian.match(shown).hasMatch(), qPrintable(shown));
        QVERIFY2(DisplayServer::showsAsDrawn(reason), "the reason is not on the screen");
        DisplayServer::grabScreen(window).save(screenshotPath("russian-detection-refused"));
        QTRY_VERIFY_WITH_TIMEOUT(!objects->property("checked").toBool(), 30000);
        QVERIFY(QuickItems::drawnAgain(window));
        DisplayServer::clickAt(motion);
        QTRY_VERIFY_WITH_TIMEOUT(!motion->property("checked").toBool() && !objects->isEnabled(), 30000);
        closeFrameWindow(own);
    }

    // Switched to Russian as a user does (English first, on the general
    // settings page), every tab and window a user opens shows no English
    // word outside the names and addresses it shows, and no text wider than
    // its box.
    void switchToRussianOnTheSettingsPage()
    {
        clickPage("tabSettings", "pageSettings");
        QVERIFY(DisplayServer::click(item("settingsGeneralButton")));
        QTRY_VERIFY_WITH_TIMEOUT(item("settingsGeneral")->isVisible(), 10000);
        QQuickItem* box = QuickItems::comboOf(item("languageBox"));
        QVERIFY(box);
        QVERIFY(QuickItems::choose(main(), box, "English"));
        QTRY_COMPARE_WITH_TIMEOUT(item("tabDesktop")->property("text").toString(), QString("Desktop"), 10000);
        QVERIFY(QuickItems::choose(main(), box, QString::fromUtf8("Русский")));
        QTRY_COMPARE_WITH_TIMEOUT(item("tabDesktop")->property("text").toString(),
                                  QString::fromUtf8("Рабочий стол"), 10000);
    }
    // The YouTube page's status, in the media server's own words ("n/a"
    // while no account is linked), is said in the interface's language: the
    // page opened by clicks in Russian, then again after the user switched
    // to English and back on the general settings page; each time the X
    // server shows the line as Qt draws it.
    void youtubeStatusFollowsTheLanguage()
    {
        const auto statusShown = [&](const QString& language, const QString& expected)
        {
            clickPage("tabSettings", "pageSettings");
            QVERIFY(DisplayServer::click(item("settingsGeneralButton")));
            QTRY_VERIFY_WITH_TIMEOUT(item("settingsGeneral")->isVisible(), 10000);
            QVERIFY(QuickItems::choose(main(), QuickItems::comboOf(item("languageBox")), language));
            QVERIFY(DisplayServer::click(item("settingsYoutubeButton")));
            QTRY_VERIFY_WITH_TIMEOUT(item("settingsYoutube")->isVisible(), 10000);
            QQuickItem* status = item("youtubeStatusText");
            QVERIFY(status);
            QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(), expected, 20000);
            QVERIFY(!status->property("truncated").toBool());
            QVERIFY(DisplayServer::waitShown(main()));
            QVERIFY2(DisplayServer::showsAsDrawn(status), qPrintable(language));
            DisplayServer::grabScreen(main()).save(screenshotPath("russian-youtube-status-" + language));
        };
        const QString russian = QString::fromUtf8("Состояние YouTube: н/д");
        statusShown(QString::fromUtf8("Русский"), russian);
        if (QTest::currentTestFailed())
            return;
        statusShown("English", "Youtube status: n/a");
        if (QTest::currentTestFailed())
            return;
        statusShown(QString::fromUtf8("Русский"), russian);
    }
    void walkShowsNoEnglishAndNothingCut_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("smallest");
        for (const char* screen : {"desktop",
                                   "eventsFilter",
                                   "devices",
                                   "deviceEditor",
                                   "deviceDetection",
                                   "devicePasswords",
                                   "devicePasswordEditor",
                                   "deviceSearch",
                                   "deleteDevice",
                                   "deviceSelect",
                                   "deviceSync",
                                   "eventWindow",
                                   "eventsFloating",
                                   "archive",
                                   "archiveRecording",
                                   "archiveExtended",
                                   "settingsGeneral",
                                   "settingsStorage",
                                   "settingsYoutube",
                                   "settingsTelegram",
                                   "users",
                                   "userEditor"})
            QTest::addRow("%s", screen) << QString(screen) << false;
        // The main window's pages, and the users window, at the smallest
        // size they allow.
        for (const char* screen :
             {"desktop", "devices", "archive", "archiveRecording", "settingsGeneral", "settingsStorage",
              "settingsYoutube", "settingsTelegram", "users", "eventsFloating"})
            QTest::addRow("%s-smallest", screen) << QString(screen) << true;
        // A camera with a long name beside the labels that name it (last:
        // the tables elide that name in their cells).
        QTest::newRow("longNameYoutube") << QString("longNameYoutube") << false;
        QTest::newRow("longNameYoutube-smallest") << QString("longNameYoutube") << true;
        QTest::newRow("longNameEventsFilter") << QString("longNameEventsFilter") << false;
    }
    // At the window's first size and at the smallest it allows, every text
    // shows whole: none is cut by its item or by what holds it, none runs
    // into another, no line runs through one and no picture lies over one;
    // at the first size of the pages and windows of buttonScreens() the X
    // server shows what Qt draws, and no button cuts its text (checked in
    // the same opening of the screen, not in one of its own).
    void walkShowsNoEnglishAndNothingCut()
    {
        QFETCH(QString, screen);
        QFETCH(bool, smallest);
        // The names the user gave (cameras, logins) are no English to find.
        // (the media server's own users: admin, user1 to user3)
        QQuickWindow* own = nullptr;
        QQuickWindow* window = nullptr;
        openScreen(screen, &window, &own);
        if (QTest::currentTestFailed())
            return;
        QStringList names{"admin", "user1", "user2", "user3"};
        QObject* devices = main()->findChild<QObject*>("globalDeviceController");
        QVERIFY(devices);
        names << QuickItems::column(devices, "deviceName") << detectionNames();
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        QVERIFY2(window && DisplayServer::waitShown(window, 10000), qPrintable(screen));
        const QSize firstSize = window->size();
        if (smallest)
        {
            const QSize least = window->minimumSize().expandedTo(QSize(1, 1));
            window->resize(least);
            QTRY_COMPARE_WITH_TIMEOUT(window->size(), least, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(DisplayServer::geometry(QString::number(window->winId())).size(), least,
                                      10000);
        }
        QVERIFY(DisplayServer::waitFreshFrames(window));
        // (the layouts placed what the new size moved)
        QVERIFY(ShellFixture::queuedWorkDone());
        QVERIFY(DisplayServer::waitFreshFrames(window));
        DisplayServer::grabScreen(window).save(
            screenshotPath("russian-walk-" + screen + (smallest ? "-smallest" : "")));
        QStringList english;
        QStringList cut;
        collectTextFaults(window->contentItem(), names, english, cut);
        // As the window opened: the X server shows what Qt draws, and no
        // button cuts its text.
        if (!smallest && buttonScreens().contains(screen))
            cut << checkWindow(window, screen);
        cut << overlapsOf(window, !smallest) << scrolledTitleFaults(window);
        // The events, where they show, wrap at word boundaries in rows tall
        // enough for their lines.
        QQuickItem* wrapped = nullptr;
        if (screen == "desktop" || screen == "eventsFloating")
            wrapped = ShellFixture::item(window, "eventsTable");
        else if (screen == "archive" || screen == "archiveRecording")
            wrapped = item("pageArchive");
        else if (screen == "archiveExtended" || screen == "eventWindow")
            wrapped = window->contentItem();
        if (wrapped)
        {
            const QString unidentified = QString::fromUtf8("Неопознанный объект");
            if (screen != "archive" && screen != "archiveRecording" &&
                !QuickItems::shows(wrapped, unidentified))
                cut << screen + " shows no event";
            // The tables show the recording's detections too (elided), the
            // archive's panel the recording's file.
            if ((screen == "archiveExtended" || screen == "desktop" || screen == "eventsFloating") &&
                !QuickItems::shows(wrapped, detectionNames().first()))
                cut << screen + " shows not the recording's detections";
            if (screen == "archiveRecording" && !QuickItems::shows(item("archiveVideo"), "detections.mp4"))
                cut << "the archive's panel names no recording";
            collectBrokenWords(wrapped, names, cut);
        }
        // The events table's columns fit the width it has, docked or
        // floating: no title cell runs under its side for a few pixels.
        if (screen == "desktop" || screen == "eventsFloating")
        {
            QQuickItem* view = ShellFixture::item(window, "eventsTableView");
            QQuickItem* list = view ? view->property("flickableItem").value<QQuickItem*>() : nullptr;
            QVERIFY(list);
            if (list->property("contentWidth").toReal() > list->width() + 1)
                cut << QString("the events table's columns (%1 px) are wider than the table (%2 px)")
                           .arg(list->property("contentWidth").toReal())
                           .arg(list->width());
        }
        if (smallest && window == main())
        {
            window->resize(firstSize);
            QTRY_COMPARE_WITH_TIMEOUT(window->size(), firstSize, 10000);
        }
        if (own && own != window)
            closeFrameWindow(window);
        closeFrameWindow(own);
        QVERIFY2(english.isEmpty() && cut.isEmpty(), qPrintable((english + cut).join("\n")));
    }

    // The shown text of a table cell under root that reads `text`, or null.
    static QQuickItem* cellShowing(QQuickItem* root, const QString& text)
    {
        if (!root || !root->isVisible())
            return nullptr;
        if (root->objectName() == "cellText" && root->property("text").toString() == text)
            return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = cellShowing(child, text))
                return found;
        return nullptr;
    }
    static QObject* toolTipOf(QQuickItem* cellText)
    {
        return cellText->parentItem()->findChild<QObject*>("cellToolTip", Qt::FindDirectChildrenOnly);
    }
    // The pointer brought over the middle of the item by a user's move (one
    // run of xdotool: a pixel aside first, so the move is seen even when it
    // is there already), and handled here.
    static bool hover(QQuickItem* item)
    {
        const QPoint at = DisplayServer::screenPoint(item);
        DisplayServer::xdotool({"mousemove", QString::number(at.x() + 1), QString::number(at.y() + 1),
                                "mousemove", QString::number(at.x()), QString::number(at.y())});
        return DisplayServer::pointerHandledAt(at);
    }

    void elidedCellShowsItsWholeTextInAToolTip_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("unidentified");
        QTest::newRow("english") << QString("en") << QString("Unidentified object");
        QTest::newRow("russian") << QString("ru") << QString::fromUtf8("Неопознанный объект");
    }
    // The events table's detections are elided at their second line: the
    // pointer resting on such a cell shows its whole text in a tool tip,
    // on the X screen; on a cell that shows its text whole, no tool tip.
    void elidedCellShowsItsWholeTextInAToolTip()
    {
        QFETCH(QString, lang);
        QFETCH(QString, unidentified);
        setLanguage(lang);
        clickPage("tabDesktop", "pageDesktop");
        QQuickItem* view = item("eventsTableView");
        QVERIFY(view);
        QQuickItem* elided = nullptr;
        QQuickItem* whole = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (elided = cellShowing(view, Detections)) && (whole = cellShowing(view, unidentified)), 20000);
        QVERIFY(DisplayServer::waitAtRest(elided));
        QVERIFY(elided->property("truncated").toBool());
        QVERIFY(!whole->property("truncated").toBool());
        QObject* tip = toolTipOf(elided);
        QObject* noTip = toolTipOf(whole);
        QVERIFY(tip && noTip);

        QVERIFY(hover(elided));
        QTRY_VERIFY_WITH_TIMEOUT(tip->property("opened").toBool(), 10000);
        QCOMPARE(tip->property("text").toString(), QString(Detections));
        QQuickItem* tipText = tip->property("contentItem").value<QQuickItem*>();
        QVERIFY(tipText && tipText->isVisible() && !tipText->property("truncated").toBool());
        QVERIFY(tipText->height() >= tipText->property("contentHeight").toReal() - 0.5);
        // Inside the window, and what Qt draws there is what the X server
        // shows.
        const QRectF inScene = tipText->mapRectToScene(QRectF(0, 0, tipText->width(), tipText->height()));
        QVERIFY(QRectF(QPointF(0, 0), QSizeF(main()->size())).contains(inScene));
        QVERIFY(DisplayServer::waitShown(main()));
        QVERIFY(DisplayServer::waitAtRest(tipText));
        QImage shown, drawn;
        double share = 0;
        QTest::qWaitFor(
            [&]
            {
                shown = DisplayServer::onScreen(tipText);
                // (both rounded alike: onScreen() places the item so)
                drawn = main()->grabWindow().copy(
                    QRect(tipText->mapToScene(QPointF(0, 0)).toPoint(), shown.size()));
                share = DisplayServer::sameShare(shown, drawn);
                return share > 0.95;
            },
            30000);
        shown.save(screenshotPath("russian-toolTip-shown-" + lang));
        drawn.save(screenshotPath("russian-toolTip-drawn-" + lang));
        QVERIFY2(share > 0.95, qPrintable(QString("the X screen shows %1 of the tool tip").arg(share)));
        DisplayServer::grabScreen(main()).save(screenshotPath("russian-toolTip-" + lang));

        // On a cell whose text shows whole: the first tool tip goes, none
        // comes.
        QVERIFY(hover(whole));
        QObject* wholeHover = whole->parentItem()->findChild<QObject*>("cellHover");
        QVERIFY(wholeHover);
        QTRY_VERIFY_WITH_TIMEOUT(wholeHover->property("hovered").toBool(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!tip->property("visible").toBool(), 10000);
        QVERIFY(DisplayServer::waitFreshFrames(main()));
        QVERIFY(!noTip->property("visible").toBool());
        QVERIFY(!noTip->property("opened").toBool());
        // (the pointer off the table for what follows)
        DisplayServer::moveTo(DisplayServer::screenPoint(item("tabDesktop")));
        setLanguage("ru");
    }
};

QTEST_MAIN(TestRussian)
#include "tst_russian.moc"
