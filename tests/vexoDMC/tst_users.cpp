// The users and camera-login screens against the real media server, driven
// by real pointer and key events through the X server. As the administrator:
// the users window lists the seeded users; a user added with a password
// asked twice appears by itself and signs in with that password; its login
// is read-only afterwards while name and password change; a removal asks
// first and names the login. A user without names shows empty name cells
// on the screen, never "n/a" (also one an older server stored so). The camera-login table, its editor and its
// delete question never show a password, and an edit that keeps the
// server's mask keeps the stored password. Run a second time as an
// ordinary user, whose users window says that only the administrator
// manages users.
#include "DisplayServer.h"
#include "FreePort.h"
#include "QuickItems.h"
#include "Screenshots.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "WireTestClient.h"

#include "vexoCore/Utils.h"

#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

// The server and a client signed in, shared by both runs: as the
// administrator (TestUsers), or, with VEXO_USERS_AS_ORDINARY_USER set in the
// environment, as the ordinary user "user1" (TestUsersAsUser). Lives in the
// test thread; made by main().
class UsersFixture : public QObject
{
    Q_OBJECT
public:
    static bool asOrdinaryUser() { return !qEnvironmentVariableIsEmpty("VEXO_USERS_AS_ORDINARY_USER"); }

private slots:
    void initTestCase()
    {
        if (!DisplayServer::available())
            QSKIP("needs the X test display");
        QVERIFY(m_server.valid());
        m_port = freeTcpPort();
        m_server.writeSettings({{"p2pServer/port", freeTcpPort()}});
        QVERIFY(m_server.startQuietOn(m_port));
        QVariantMap client{{"server/port", m_port}};
        if (asOrdinaryUser())
        {
            // A direct login by address as "user1" (the empty password is
            // accepted from this machine).
            client.insert("generalSettings/connectionType", "byIP");
            client.insert("server/ip", "127.0.0.1");
            client.insert("server/user", "user1");
        }
        QVERIFY(m_client.start(m_server.root(), client));
        QQuickItem* connect = ShellFixture::item(m_client.login, "connectButton");
        QTRY_VERIFY_WITH_TIMEOUT(connect && connect->isEnabled(), 10000);
        if (asOrdinaryUser())
        {
            QTRY_COMPARE_WITH_TIMEOUT(
                ShellFixture::item(m_client.login, "contentLayout")->property("state").toString(),
                QString("byIP"), 5000);
            ShellFixture::item(m_client.login, "ipField")->setProperty("text", "127.0.0.1");
        }
        QVERIFY(DisplayServer::waitShown(m_client.login));
        QVERIFY(DisplayServer::click(connect));
        QTRY_VERIFY_WITH_TIMEOUT(m_client.main->isVisible(), 20000);
        QVERIFY(DisplayServer::waitShown(m_client.main, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(m_client.net("amountAuthorizedConnections").toLongLong(), 1LL, 10000);

        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "usersSuite");
        db.setDatabaseName(m_server.path("var/lib/vexoDMS/main.db"));
        QVERIFY(db.open());
        // "user3" as an older server made it, with the placeholder "n/a" for
        // its names (the users list is asked for once the window opens).
        QSqlQuery older(db);
        QVERIFY(older.exec("UPDATE users SET firstName='n/a', lastName='n/a' WHERE sign='user3'"));
    }

    void cleanupTestCase()
    {
        m_client.stop();
        QSqlDatabase::database("usersSuite").close();
        QSqlDatabase::removeDatabase("usersSuite");
    }

protected:
    // The middle of the second column (after the 60 wide id column).
    static constexpr int SignX = 160;

    QQuickItem* mainItem(const char* name) const
    {
        return ShellFixture::visualItem(m_client.main->contentItem(), name);
    }

    // A cell of the table view's current row (the one it highlights).
    static QString currentCell(QQuickItem* view, QObject* controller, const char* role)
    {
        const int row = view->property("currentRow").toInt();
        QVariant selected;
        QMetaObject::invokeMethod(view->property("selection").value<QObject*>(), "contains",
                                  Q_RETURN_ARG(QVariant, selected), Q_ARG(QVariant, row));
        if (row < 0 || !selected.toBool())
            return QString("<no highlighted row>");
        return QuickItems::cell(controller, row, role);
    }
    static QString currentSign(QQuickItem* view, QObject* controller)
    {
        return currentCell(view, controller, "sign");
    }

    // The middle of the column of the role in a table view, or -1.
    static int columnMiddle(QQuickItem* view, const QString& role)
    {
        qreal left = 0;
        for (int i = 0; i < view->property("columnCount").toInt(); ++i)
        {
            QVariant found;
            QMetaObject::invokeMethod(view, "getColumn", Q_RETURN_ARG(QVariant, found), Q_ARG(QVariant, i));
            QObject* column = found.value<QObject*>();
            if (!column)
                return -1;
            const qreal width = column->property("width").toReal();
            if (column->property("role").toString() == role)
                return int(left + width / 2);
            left += width;
        }
        return -1;
    }

    // The text item a table view draws for the row in the column at x.
    static QQuickItem* drawnCell(QQuickItem* view, int row, int x)
    {
        QQuickItem* cell = nullptr;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item)
        {
            if (cell || !item->isVisible() || item->opacity() <= 0)
                return;
            if (item->inherits("QQuickText") && item->width() > 0)
            {
                const QPointF topLeft = item->mapToItem(view, QPointF(0, 0));
                const qreal middle = topLeft.y() + item->height() / 2;
                QVariant at;
                if (topLeft.x() <= x && x < topLeft.x() + item->width() && middle >= 0 &&
                    middle < view->height() &&
                    QMetaObject::invokeMethod(view, "rowAt", Q_RETURN_ARG(QVariant, at), Q_ARG(QVariant, x),
                                              Q_ARG(QVariant, middle)) &&
                    at.toInt() == row)
                    cell = item;
            }
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(view);
        return cell;
    }

    // Whether the X server shows the item's area in one colour (its edges
    // apart): no text drawn there.
    static bool blankOnScreen(QQuickItem* item)
    {
        const QImage shown = DisplayServer::onScreen(item);
        if (shown.width() < 6 || shown.height() < 6)
            return false;
        const QRgb first = shown.pixel(2, 2);
        for (int y = 2; y < shown.height() - 2; ++y)
            for (int x = 2; x < shown.width() - 2; ++x)
                if (shown.pixel(x, y) != first)
                    return false;
        return true;
    }

    // The first and last name the users table shows in the row of the sign,
    // "first|last|", each cell as the X server shows it: a cell whose text
    // is empty counts as empty only when nothing is drawn in it on the
    // screen, while the sign's own cell shows its text there.
    static QString shownNames(QQuickItem* view, QObject* controller, const QString& sign)
    {
        const int row = QuickItems::rowOf(controller, "sign", sign);
        QQuickItem* signCell = drawnCell(view, row, columnMiddle(view, "sign"));
        if (row < 0 || !signCell || signCell->property("text").toString() != sign)
            return "<row not drawn>";
        if (blankOnScreen(signCell))
            return "<sign not on the screen>";
        QString shown;
        for (const char* role : {"firstName", "lastName"})
        {
            QQuickItem* cell = drawnCell(view, row, columnMiddle(view, role));
            if (!cell)
                return QString("<no %1 cell>").arg(role);
            const QString text = cell->property("text").toString();
            if (text.isEmpty() && !blankOnScreen(cell))
                return QString("<%1 drawn on the screen>").arg(role);
            shown += text + "|";
        }
        return shown;
    }

    // Closes every window of the client with this object name.
    static bool closeAll(const QString& objectName)
    {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == objectName && w->isVisible())
                w->close();
        return QTest::qWaitFor([&] { return !ShellFixture::window(objectName); }, 5000);
    }

    QQuickWindow* openDevicePasswords()
    {
        QVariant made;
        const QVariant url(QString("qrc:/qml/devicePassword/table/DevicePasswordTable.qml"));
        const QVariant properties(QVariantMap{{"isWindow", true}, {"isTitleBar", true}, {"isTitle", true}});
        if (!QMetaObject::invokeMethod(m_client.main, "createObjInMainContext", Q_RETURN_ARG(QVariant, made),
                                       Q_ARG(QVariant, url), Q_ARG(QVariant, properties)))
            return nullptr;
        return DisplayServer::waitWindow("devicePasswordTable");
    }

    QQuickWindow* openUsers()
    {
        QObject* menuItem = m_client.main->findChild<QObject*>("menuUsers");
        if (!menuItem || !QMetaObject::invokeMethod(menuItem, "triggered"))
            return nullptr;
        return DisplayServer::waitWindow("userTable");
    }

    static QQuickItem* tableOf(QQuickWindow* window)
    {
        for (QQuickItem* child : window->contentItem()->childItems())
            if (auto* found = ShellFixture::visualItem(child, window->objectName().toLatin1().constData()))
                return found;
        return nullptr;
    }

    // The text field of a labelled field.
    static QQuickItem* field(QQuickWindow* window, const char* name)
    {
        return QuickItems::textEditOf(ShellFixture::visualItem(window->contentItem(), name));
    }

    static bool clickNamed(QQuickWindow* window, const char* name)
    {
        QQuickItem* target = ShellFixture::visualItem(window->contentItem(), name);
        return target && target->isEnabled() && DisplayServer::click(target);
    }

    // A real click into the field, then real typing at its end.
    static bool typeInto(QQuickWindow* window, const char* name, const QString& text)
    {
        return QuickItems::focusByClick(field(window, name)) && DisplayServer::keys("End") &&
               DisplayServer::type(text);
    }

    static bool retype(QQuickWindow* window, const char* name, const QString& text)
    {
        QQuickItem* edit = field(window, name);
        if (!QuickItems::focusByClick(edit))
            return false;
        return DisplayServer::keys("ctrl+a") && DisplayServer::keys("BackSpace") &&
               DisplayServer::type(text) && edit->property("text").toString() == text;
    }

    static QSqlQuery query(const QString& sql, const QString& bound)
    {
        QSqlQuery q(QSqlDatabase::database("usersSuite"));
        q.prepare(sql);
        q.addBindValue(bound);
        q.exec();
        return q;
    }

    static int userCount(const QString& sign)
    {
        QSqlQuery q = query("SELECT count(*) FROM users WHERE sign=?", sign);
        return q.next() ? q.value(0).toInt() : -1;
    }

    static QVariant userId(const QString& sign)
    {
        QSqlQuery q = query("SELECT id FROM users WHERE sign=?", sign);
        return q.next() ? q.value(0) : QVariant();
    }

    static QString userField(const QString& sign, const QString& column)
    {
        QSqlQuery q = query("SELECT " + column + " FROM users WHERE sign=?", sign);
        return q.next() ? q.value(0).toString() : QString("<none>");
    }

    static QString devicePassword(const QString& login)
    {
        QSqlQuery q = query("SELECT password FROM devicePassword WHERE login=?", login);
        return q.next() ? q.value(0).toString() : QString("<none>");
    }

    ServerRun m_server;
    ShellFixture m_client;
    quint16 m_port = 0;
};

class TestUsers : public UsersFixture
{
    Q_OBJECT
private slots:
    // The seeded users are listed; a new user is added with a password typed
    // twice (a mismatch is refused on the spot), shows in the table within
    // a second without any further action, is stored with the hash that
    // sign-in compares, and signs in with that password only.
    void addedUserAppearsAndSignsIn()
    {
        QQuickWindow* users = openUsers();
        QVERIFY(users);
        QObject* controller = tableOf(users)->property("controller").value<QObject*>();
        QVERIFY(controller);
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::column(controller, "sign").size() >= 4, 10000);
        for (const char* seeded : {"admin", "user1", "user2", "user3"})
            QVERIFY2(QuickItems::column(controller, "sign").contains(seeded), seeded);
        grabAndSave(users, "users-table");

        QVERIFY(clickNamed(users, "addUserButton"));
        QQuickWindow* editor = DisplayServer::waitWindow("userEditor");
        QVERIFY(editor);
        QCOMPARE(field(editor, "loginField")->property("text").toString(), QString());
        QVERIFY(typeInto(editor, "loginField", "carol"));
        QVERIFY(typeInto(editor, "firstNameField", "Carol"));
        QVERIFY(typeInto(editor, "passwordField", "s3cret!x"));
        QVERIFY(typeInto(editor, "passwordAgainField", "s3cret!y"));
        // Masked as typed: the screen shows no character of it.
        QCOMPARE(field(editor, "passwordField")->property("text").toString(), QString("s3cret!x"));
        QVERIFY(!field(editor, "passwordField")->property("displayText").toString().contains("s3cret"));
        QVERIFY(clickNamed(editor, "userEditorOk"));
        QTRY_VERIFY_WITH_TIMEOUT(
            ShellFixture::visualItem(editor->contentItem(), "userFormProblem")->isVisible(), 5000);
        QCOMPARE(
            ShellFixture::visualItem(editor->contentItem(), "userFormProblem")->property("text").toString(),
            QString("The passwords do not match."));
        QVERIFY(editor->isVisible());
        QCOMPARE(userCount("carol"), 0);
        grabAndSave(editor, "users-editor-mismatch");

        QVERIFY(retype(editor, "passwordAgainField", "s3cret!x"));
        const QPointer<QQuickWindow> guard(editor);
        QVERIFY(DisplayServer::keys("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), 5000);
        QElapsedTimer shown;
        shown.start();
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::column(controller, "sign").contains("carol"), 1500);
        QVERIFY(shown.elapsed() < 1500);
        grabAndSave(users, "users-table-added");

        QSqlQuery row(QSqlDatabase::database("usersSuite"));
        QVERIFY(row.exec("SELECT pwd, firstName, blocked FROM users WHERE sign='carol'"));
        QVERIFY(row.next());
        QCOMPARE(row.value(0).toString(), VexoCore::Utils::getPwdHash("s3cret!x"));
        QCOMPARE(row.value(1).toString(), QString("Carol"));
        QCOMPARE(row.value(2).toBool(), false);

        WireTestClient right;
        QVERIFY(right.signIn(m_port, "carol", VexoCore::Utils::getPwdHash("s3cret!x")));
        WireTestClient wrong;
        QVERIFY(!wrong.signIn(m_port, "carol", VexoCore::Utils::getPwdHash("s3cret!y")));
        WireTestClient empty;
        QVERIFY(!empty.signIn(m_port, "carol"));
    }

    // Editing shows the login read-only; the name and a new password (asked
    // twice, a mismatch refused on the spot) are stored, and leaving the
    // password empty keeps it.
    void editKeepsLoginAndChangesPassword()
    {
        QQuickWindow* users = DisplayServer::shownWindow("userTable");
        QVERIFY(users);
        QObject* view = ShellFixture::visualItem(users->contentItem(), "userTableView");
        QVariant row;
        QVERIFY(QMetaObject::invokeMethod(view, "selectRowById", Q_RETURN_ARG(QVariant, row),
                                          Q_ARG(QVariant, userId("carol"))));
        QVERIFY(row.toInt() >= 0);
        QVERIFY(clickNamed(users, "editUserButton"));
        QQuickWindow* editor = DisplayServer::waitWindow("userEditor");
        QVERIFY(editor);
        QTRY_COMPARE_WITH_TIMEOUT(field(editor, "loginField")->property("text").toString(), QString("carol"),
                                  5000);
        QVERIFY(field(editor, "loginField")->property("readOnly").toBool());
        // Typing into the login changes nothing.
        QVERIFY(typeInto(editor, "loginField", "zz"));
        QCOMPARE(field(editor, "loginField")->property("text").toString(), QString("carol"));
        // And it looks so on the screen: not the white of a field that takes typing.
        QTRY_VERIFY(DisplayServer::onScreen(field(editor, "loginField")).pixel(3, 3) !=
                    DisplayServer::onScreen(field(editor, "lastNameField")).pixel(3, 3));
        QVERIFY(retype(editor, "lastNameField", "Lane"));
        // Two different passwords are refused on the spot here too: nothing
        // is stored and the editor stays.
        // (Guarded: an editor that took the passwords would close and take
        // its message with it.)
        const QPointer<QQuickWindow> mismatched(editor);
        const QPointer<QQuickItem> problem =
            ShellFixture::visualItem(editor->contentItem(), "userFormProblem");
        QVERIFY(problem && !problem->isVisible());
        QVERIFY(typeInto(editor, "passwordField", "n3w-pass"));
        QVERIFY(typeInto(editor, "passwordAgainField", "n3w-pasz"));
        QVERIFY(clickNamed(editor, "userEditorOk"));
        QTRY_VERIFY_WITH_TIMEOUT(!mismatched || !mismatched->isVisible() || (problem && problem->isVisible()),
                                 5000);
        QVERIFY2(mismatched && mismatched->isVisible(), "the editor closed on two different passwords");
        QVERIFY(problem && problem->isVisible());
        QCOMPARE(problem->property("text").toString(), QString("The passwords do not match."));
        QCOMPARE(userField("carol", "pwd"), VexoCore::Utils::getPwdHash("s3cret!x"));
        QVERIFY(userField("carol", "lastName") != QString("Lane"));
        QVERIFY(retype(editor, "passwordAgainField", "n3w-pass"));
        grabAndSave(editor, "users-editor-edit");
        const QPointer<QQuickWindow> guard(editor);
        QVERIFY(clickNamed(editor, "userEditorOk"));
        QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(userField("carol", "lastName"), QString("Lane"), 5000);
        QCOMPARE(userField("carol", "pwd"), VexoCore::Utils::getPwdHash("n3w-pass"));
        WireTestClient client;
        QVERIFY(client.signIn(m_port, "carol", VexoCore::Utils::getPwdHash("n3w-pass")));

        // A second edit with both password fields left empty keeps it.
        QVERIFY(clickNamed(users, "editUserButton"));
        editor = DisplayServer::waitWindow("userEditor");
        QVERIFY(editor);
        QTRY_COMPARE_WITH_TIMEOUT(field(editor, "loginField")->property("text").toString(), QString("carol"),
                                  5000);
        QVERIFY(retype(editor, "firstNameField", "Caro"));
        const QPointer<QQuickWindow> second(editor);
        QVERIFY(clickNamed(editor, "userEditorOk"));
        QTRY_VERIFY_WITH_TIMEOUT(!second || !second->isVisible(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(userField("carol", "firstName"), QString("Caro"), 5000);
        QCOMPARE(userField("carol", "pwd"), VexoCore::Utils::getPwdHash("n3w-pass"));
    }

    // Delete asks first, naming the login; No keeps the user, Yes removes it
    // from the server and from the table.
    void deleteAsksAndRemoves()
    {
        QQuickWindow* users = DisplayServer::shownWindow("userTable");
        QVERIFY(users);
        QObject* controller = tableOf(users)->property("controller").value<QObject*>();
        QObject* view = ShellFixture::visualItem(users->contentItem(), "userTableView");
        QVariant row;
        QVERIFY(QMetaObject::invokeMethod(view, "selectRowById", Q_RETURN_ARG(QVariant, row),
                                          Q_ARG(QVariant, userId("carol"))));
        for (const char* answer : {"No", "Yes"})
        {
            QVERIFY(clickNamed(users, "deleteUserButton"));
            QQuickWindow* dialog = DisplayServer::waitWindow("deleteUserDialog");
            QVERIFY(dialog);
            QCOMPARE(dialog->title(), QString("Delete user"));
            QCOMPARE(
                ShellFixture::visualItem(dialog->contentItem(), "explanation")->property("text").toString(),
                QString("carol"));
            const QPointer<QQuickWindow> guard(dialog);
            QVERIFY(DisplayServer::click(QuickItems::buttonWithText(dialog->contentItem(), answer)));
            QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), 5000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(userCount("carol"), 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!QuickItems::column(controller, "sign").contains("carol"), 5000);
        QVERIFY(QuickItems::column(controller, "sign").contains("admin"));
    }

    // Names are optional: a user without them shows empty name cells, on the
    // screen too, never the placeholder "n/a" (a seeded user, one whose names
    // an older server stored as "n/a", and one added without names), and its
    // editor shows them empty; the added one gets a first name by an edit,
    // and goes by a delete.
    void usersWithoutNamesShowEmptyNames()
    {
        QVERIFY(closeAll("devicePasswordTable"));
        QQuickWindow* users = DisplayServer::shownWindow("userTable");
        if (!users)
            users = openUsers();
        QVERIFY(users);
        QQuickItem* view = ShellFixture::visualItem(users->contentItem(), "userTableView");
        QObject* controller = view->property("controller").value<QObject*>();
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(controller, "sign", "user3") >= 0, 10000);
        QCOMPARE(userField("admin", "firstName"), QString(""));
        QCOMPARE(userField("user3", "lastName"), QString("n/a"));
        for (const char* sign : {"admin", "user3"})
            QTRY_COMPARE_WITH_TIMEOUT(shownNames(view, controller, sign), QString("||"), 5000);
        QVERIFY(!QuickItems::withText(users->contentItem(), "n/a"));

        // Added without names.
        QVERIFY(clickNamed(users, "addUserButton"));
        QQuickWindow* editor = DisplayServer::waitWindow("userEditor");
        QVERIFY(editor);
        QVERIFY(typeInto(editor, "loginField", "dave"));
        QVERIFY(typeInto(editor, "passwordField", "d-pass-1"));
        QVERIFY(typeInto(editor, "passwordAgainField", "d-pass-1"));
        const QPointer<QQuickWindow> added(editor);
        QVERIFY(clickNamed(editor, "userEditorOk"));
        QTRY_VERIFY_WITH_TIMEOUT(!added || !added->isVisible(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(userCount("dave"), 1, 5000);
        QCOMPARE(userField("dave", "firstName"), QString(""));
        QCOMPARE(userField("dave", "lastName"), QString(""));
        QTRY_COMPARE_WITH_TIMEOUT(shownNames(view, controller, "dave"), QString("||"), 5000);
        grabAndSave(users, "users-table-without-names");

        // The editor of the older user shows its names empty.
        QVariant row;
        QVERIFY(QMetaObject::invokeMethod(view, "selectRowById", Q_RETURN_ARG(QVariant, row),
                                          Q_ARG(QVariant, userId("user3"))));
        QVERIFY(clickNamed(users, "editUserButton"));
        editor = DisplayServer::waitWindow("userEditor");
        QVERIFY(editor);
        QTRY_COMPARE_WITH_TIMEOUT(field(editor, "loginField")->property("text").toString(), QString("user3"),
                                  5000);
        QCOMPARE(field(editor, "firstNameField")->property("text").toString(), QString());
        QCOMPARE(field(editor, "lastNameField")->property("text").toString(), QString());
        QVERIFY(closeAll("userEditor"));

        // An edit names the added user; its last name stays empty.
        QVERIFY(QMetaObject::invokeMethod(view, "selectRowById", Q_RETURN_ARG(QVariant, row),
                                          Q_ARG(QVariant, userId("dave"))));
        QVERIFY(clickNamed(users, "editUserButton"));
        editor = DisplayServer::waitWindow("userEditor");
        QVERIFY(editor);
        QTRY_COMPARE_WITH_TIMEOUT(field(editor, "loginField")->property("text").toString(), QString("dave"),
                                  5000);
        QCOMPARE(field(editor, "firstNameField")->property("text").toString(), QString());
        QVERIFY(typeInto(editor, "firstNameField", "Dave"));
        const QPointer<QQuickWindow> edited(editor);
        QVERIFY(clickNamed(editor, "userEditorOk"));
        QTRY_VERIFY_WITH_TIMEOUT(!edited || !edited->isVisible(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(userField("dave", "firstName"), QString("Dave"), 5000);
        QCOMPARE(userField("dave", "lastName"), QString(""));
        QTRY_COMPARE_WITH_TIMEOUT(shownNames(view, controller, "dave"), QString("Dave||"), 5000);

        QVERIFY(clickNamed(users, "deleteUserButton"));
        QQuickWindow* dialog = DisplayServer::waitWindow("deleteUserDialog");
        QVERIFY(dialog);
        QCOMPARE(ShellFixture::visualItem(dialog->contentItem(), "explanation")->property("text").toString(),
                 QString("dave"));
        QVERIFY(DisplayServer::click(QuickItems::buttonWithText(dialog->contentItem(), "Yes")));
        QTRY_COMPARE_WITH_TIMEOUT(userCount("dave"), 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!QuickItems::column(controller, "sign").contains("dave"), 5000);
    }

    // Camera logins: created, edited and removed through the screens, seen in
    // the database; the table, the editor (after the first unmasking) and the
    // delete question never show the password.
    void devicePasswordsNeverShowThePassword()
    {
        QVariant made;
        const QVariant url(QString("qrc:/qml/devicePassword/table/DevicePasswordTable.qml"));
        const QVariant properties(QVariantMap{{"isWindow", true}, {"isTitleBar", true}, {"isTitle", true}});
        QVERIFY(QMetaObject::invokeMethod(m_client.main, "createObjInMainContext",
                                          Q_RETURN_ARG(QVariant, made), Q_ARG(QVariant, url),
                                          Q_ARG(QVariant, properties)));
        QQuickWindow* table = DisplayServer::waitWindow("devicePasswordTable");
        QVERIFY(table);
        QCOMPARE(table->size(), QSize(750, 500));
        QObject* controller = tableOf(table)->property("controller").value<QObject*>();

        QVERIFY(clickNamed(table, "addDevicePasswordButton"));
        QQuickWindow* editor = DisplayServer::waitWindow("devicePasswordEditor");
        QVERIFY(editor);
        QCOMPARE(editor->modality(), Qt::ApplicationModal);
        QCOMPARE(field(editor, "loginField")->property("text").toString(), QString("admin"));
        QVERIFY(retype(editor, "loginField", "camuser"));
        QVERIFY(typeInto(editor, "passwordField", "pa55word"));
        QVERIFY(!field(editor, "passwordField")->property("displayText").toString().contains("pa55"));
        grabAndSave(editor, "device-password-editor");
        const QPointer<QQuickWindow> guard(editor);
        QVERIFY(clickNamed(editor, "devicePasswordOk"));
        QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(devicePassword("camuser"), QString("pa55word"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(controller, "login", "camuser") >= 0, 5000);
        const int rowsWith = QuickItems::rowCount(controller);
        // What the client holds is the server's mask, never the password.
        QCOMPARE(QuickItems::cell(controller, QuickItems::rowOf(controller, "login", "camuser"), "password"),
                 QString("***"));
        grabAndSave(table, "device-password-table");

        // Editing shows the mask even unmasked; changing the login only keeps
        // the stored password.
        QObject* tableView = ShellFixture::visualItem(table->contentItem(), "devicePasswordTableView");
        QVariant selected;
        QVERIFY(QMetaObject::invokeMethod(
            tableView, "selectRowById", Q_RETURN_ARG(QVariant, selected),
            Q_ARG(QVariant,
                  QuickItems::cell(controller, QuickItems::rowOf(controller, "login", "camuser"), "id"))));
        QVERIFY(clickNamed(table, "editDevicePasswordButton"));
        editor = DisplayServer::waitWindow("devicePasswordEditor");
        QVERIFY(editor);
        QTRY_COMPARE_WITH_TIMEOUT(field(editor, "loginField")->property("text").toString(),
                                  QString("camuser"), 5000);
        QVERIFY(DisplayServer::click(ShellFixture::visualItem(editor->contentItem(), "maskPasswordBox")));
        QTRY_VERIFY_WITH_TIMEOUT(
            !ShellFixture::visualItem(editor->contentItem(), "maskPasswordBox")->property("checked").toBool(),
            3000);
        QCOMPARE(field(editor, "passwordField")->property("displayText").toString(), QString("***"));
        grabAndSave(editor, "device-password-editor-unmasked");
        QVERIFY(retype(editor, "loginField", "operator"));
        const QPointer<QQuickWindow> edited(editor);
        QVERIFY(clickNamed(editor, "devicePasswordOk"));
        QTRY_VERIFY_WITH_TIMEOUT(!edited || !edited->isVisible(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(devicePassword("operator"), QString("pa55word"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(controller, "login", "operator") >= 0, 5000);
        QCOMPARE(QuickItems::rowCount(controller), rowsWith);

        // The delete question names the login only.
        QObject* view = ShellFixture::visualItem(table->contentItem(), "devicePasswordTableView");
        QVariant row;
        QVERIFY(QMetaObject::invokeMethod(
            view, "selectRowById", Q_RETURN_ARG(QVariant, row),
            Q_ARG(QVariant,
                  QuickItems::cell(controller, QuickItems::rowOf(controller, "login", "operator"), "id"))));
        QVERIFY(clickNamed(table, "deleteDevicePasswordButton"));
        QQuickWindow* dialog = DisplayServer::waitWindow("deleteDevicePasswordDialog");
        QVERIFY(dialog);
        QCOMPARE(ShellFixture::visualItem(dialog->contentItem(), "explanation")->property("text").toString(),
                 QString("operator"));
        grabAndSave(dialog, "device-password-delete");
        QVERIFY(DisplayServer::click(QuickItems::buttonWithText(dialog->contentItem(), "Yes")));
        QTRY_COMPARE_WITH_TIMEOUT(devicePassword("operator"), QString("<none>"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::rowCount(controller), rowsWith - 1, 5000);
        QVERIFY(QuickItems::rowOf(controller, "login", "operator") < 0);
    }

    // Add, then Edit and Delete act on the added user without choosing it
    // again (another user was current before the add); after the delete
    // every other user is still drawn, each in its row, and no blank row.
    void addedUserIsTheOneEditedAndDeleted()
    {
        // No window of an earlier test covers the users window.
        QVERIFY(closeAll("devicePasswordTable"));
        QQuickWindow* users = DisplayServer::shownWindow("userTable");
        if (!users)
            users = openUsers();
        QVERIFY(users);
        users->raise();
        users->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(users));
        QQuickItem* view = ShellFixture::visualItem(users->contentItem(), "userTableView");
        QObject* controller = view->property("controller").value<QObject*>();
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(controller, "sign", "user2") >= 0, 10000);
        // The pointer chooses "user2".
        const int user2 = QuickItems::rowOf(controller, "sign", "user2");
        const int top = QuickItems::rowTop(view, user2, SignX);
        QVERIFY(top >= 0);
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(view, QPointF(SignX, top + 10)));
        QTRY_COMPARE_WITH_TIMEOUT(currentSign(view, controller), QString("user2"), 5000);

        QVERIFY(clickNamed(users, "addUserButton"));
        QQuickWindow* editor = DisplayServer::waitWindow("userEditor");
        QVERIFY(editor);
        QVERIFY(typeInto(editor, "loginField", "erin"));
        QVERIFY(typeInto(editor, "firstNameField", "Erin"));
        QVERIFY(typeInto(editor, "passwordField", "e-pass-1"));
        QVERIFY(typeInto(editor, "passwordAgainField", "e-pass-1"));
        const QPointer<QQuickWindow> added(editor);
        QVERIFY(clickNamed(editor, "userEditorOk"));
        QTRY_VERIFY_WITH_TIMEOUT(!added || !added->isVisible(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(currentSign(view, controller), QString("erin"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::viewDiffersFromModel(view, controller, "sign", SignX),
                                  QString(), 5000);
        grabAndSave(users, "users-table-erin-added");

        QVERIFY(clickNamed(users, "editUserButton"));
        editor = DisplayServer::waitWindow("userEditor");
        QVERIFY(editor);
        QTRY_COMPARE_WITH_TIMEOUT(field(editor, "loginField")->property("text").toString(), QString("erin"),
                                  5000);
        const QString user2Name = userField("user2", "firstName");
        QVERIFY(retype(editor, "firstNameField", "Erin B"));
        const QPointer<QQuickWindow> edited(editor);
        QVERIFY(clickNamed(editor, "userEditorOk"));
        QTRY_VERIFY_WITH_TIMEOUT(!edited || !edited->isVisible(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(userField("erin", "firstName"), QString("Erin B"), 5000);
        QCOMPARE(userField("user2", "firstName"), user2Name);
        QCOMPARE(currentSign(view, controller), QString("erin"));

        const QStringList others = [&]
        {
            QStringList all = QuickItems::column(controller, "sign");
            all.removeAll("erin");
            return all;
        }();
        QVERIFY(clickNamed(users, "deleteUserButton"));
        QQuickWindow* dialog = DisplayServer::waitWindow("deleteUserDialog");
        QVERIFY(dialog);
        QCOMPARE(ShellFixture::visualItem(dialog->contentItem(), "explanation")->property("text").toString(),
                 QString("erin"));
        QVERIFY(DisplayServer::click(QuickItems::buttonWithText(dialog->contentItem(), "Yes")));
        QTRY_COMPARE_WITH_TIMEOUT(userCount("erin"), 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!QuickItems::column(controller, "sign").contains("erin"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::viewDiffersFromModel(view, controller, "sign", SignX),
                                  QString(), 5000);
        const QStringList drawn = QuickItems::drawnColumn(view, SignX).values();
        for (const QString& sign : others)
            QVERIFY2(drawn.contains(sign), qPrintable(sign + " not drawn: " + drawn.join(",")));
        grabAndSave(users, "users-table-erin-deleted");
    }

    // Camera logins: after two adds, Edit and Delete act on the second one
    // without choosing it; the first stays drawn in its row.
    void devicePasswordTableActsOnTheAddedRow()
    {
        QVERIFY(closeAll("devicePasswordTable"));
        QQuickWindow* table = openDevicePasswords();
        QVERIFY(table);
        QQuickItem* view = ShellFixture::visualItem(table->contentItem(), "devicePasswordTableView");
        QObject* controller = view->property("controller").value<QObject*>();
        for (const char* login : {"cam-a", "cam-b"})
        {
            QVERIFY(clickNamed(table, "addDevicePasswordButton"));
            QQuickWindow* editor = DisplayServer::waitWindow("devicePasswordEditor");
            QVERIFY(editor);
            QVERIFY(retype(editor, "loginField", login));
            QVERIFY(typeInto(editor, "passwordField", "pw-1"));
            const QPointer<QQuickWindow> guard(editor);
            QVERIFY(clickNamed(editor, "devicePasswordOk"));
            QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(controller, "login", login) >= 0, 5000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(currentCell(view, controller, "login"), QString("cam-b"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::viewDiffersFromModel(view, controller, "login", SignX),
                                  QString(), 5000);

        QVERIFY(clickNamed(table, "editDevicePasswordButton"));
        QQuickWindow* editor = DisplayServer::waitWindow("devicePasswordEditor");
        QVERIFY(editor);
        QTRY_COMPARE_WITH_TIMEOUT(field(editor, "loginField")->property("text").toString(), QString("cam-b"),
                                  5000);
        QVERIFY(retype(editor, "loginField", "cam-b2"));
        const QPointer<QQuickWindow> edited(editor);
        QVERIFY(clickNamed(editor, "devicePasswordOk"));
        QTRY_VERIFY_WITH_TIMEOUT(!edited || !edited->isVisible(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(devicePassword("cam-b2"), QString("pw-1"), 5000);
        QCOMPARE(devicePassword("cam-a"), QString("pw-1"));

        QVERIFY(clickNamed(table, "deleteDevicePasswordButton"));
        QQuickWindow* dialog = DisplayServer::waitWindow("deleteDevicePasswordDialog");
        QVERIFY(dialog);
        QCOMPARE(ShellFixture::visualItem(dialog->contentItem(), "explanation")->property("text").toString(),
                 QString("cam-b2"));
        QVERIFY(DisplayServer::click(QuickItems::buttonWithText(dialog->contentItem(), "Yes")));
        QTRY_COMPARE_WITH_TIMEOUT(devicePassword("cam-b2"), QString("<none>"), 5000);
        QCOMPARE(devicePassword("cam-a"), QString("pw-1"));
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(controller, "login", "cam-b2") < 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::viewDiffersFromModel(view, controller, "login", SignX),
                                  QString(), 5000);
        QVERIFY(QuickItems::drawnColumn(view, SignX).values().contains("cam-a"));
        grabAndSave(table, "device-password-table-after-delete");
        table->close();
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("devicePasswordTable"), 5000);
    }
};

class TestUsersAsUser : public UsersFixture
{
    Q_OBJECT
private slots:
    // The storage settings are the whole server's: an ordinary user sees
    // the stored values (not the page's defaults); a change is refused, said
    // in words, and the control shows the stored value again.
    void storagePageShowsStoredValuesAndSaysRefusals()
    {
        QSqlQuery q(QSqlDatabase::database("usersSuite"));
        QVERIFY(q.exec("UPDATE storageSettings SET deleteAfter=45, isCreateLogFiles=0, "
                       "isContinuouslyRecordTmlps=0 WHERE id=1"));
        QVERIFY(DisplayServer::click(ShellFixture::item(m_client.main, "tabSettings")));
        QVERIFY(DisplayServer::click(mainItem("settingsStorageButton")));
        QTRY_VERIFY_WITH_TIMEOUT(mainItem("settingsStorage")->isVisible(), 5000);
        QQuickItem* days = mainItem("deleteAfterField");
        QTRY_COMPARE_WITH_TIMEOUT(days->property("text").toString(), QString("45"), 5000);
        QVERIFY(!mainItem("createLogsBox")->property("checked").toBool());
        QVERIFY(!mainItem("recordTimelapsesBox")->property("checked").toBool());
        QVERIFY(mainItem("deleteOldBox")->property("checked").toBool());
        QQuickItem* refusal = mainItem("storageRefusalText");
        QCOMPARE(refusal->property("text").toString(), QString());

        QVERIFY(DisplayServer::click(mainItem("recordTimelapsesBox")));
        QTRY_COMPARE_WITH_TIMEOUT(refusal->property("text").toString(),
                                  QString("Only the administrator may do this."), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!mainItem("recordTimelapsesBox")->property("checked").toBool(), 5000);
        grabAndSave(m_client.main, "storage-refused-as-user");

        QVERIFY(QuickItems::focusByClick(days));
        QVERIFY(DisplayServer::keys("ctrl+a"));
        QVERIFY(DisplayServer::keys("BackSpace"));
        QVERIFY(DisplayServer::type("7", DisplayServer::Handled, 100));
        QVERIFY(DisplayServer::keys("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(days->property("text").toString(), QString("45"), 5000);
        QCOMPARE(refusal->property("text").toString(), QString("Only the administrator may do this."));
        QSqlQuery row(QSqlDatabase::database("usersSuite"));
        QVERIFY(row.exec("SELECT deleteAfter, isContinuouslyRecordTmlps FROM storageSettings WHERE id=1"));
        QVERIFY(row.next());
        QCOMPARE(row.value(0).toInt(), 45);
        QCOMPARE(row.value(1).toBool(), false);
    }

    // Camera logins are the administrator's: the table says so in place of
    // rows, and a login saved in the editor is refused in words while the
    // editor stays open.
    void devicePasswordRefusalIsSaid()
    {
        QQuickWindow* table = openDevicePasswords();
        QVERIFY(table);
        QQuickItem* listRefusal = ShellFixture::visualItem(table->contentItem(), "devicePasswordRefusalText");
        QTRY_COMPARE_WITH_TIMEOUT(listRefusal->property("text").toString(),
                                  QString("Only the administrator manages camera logins."), 10000);
        QVERIFY(listRefusal->isVisible());
        QVERIFY(clickNamed(table, "addDevicePasswordButton"));
        QQuickWindow* editor = DisplayServer::waitWindow("devicePasswordEditor");
        QVERIFY(editor);
        QVERIFY(retype(editor, "loginField", "camuser"));
        QVERIFY(typeInto(editor, "passwordField", "pa55word"));
        QVERIFY(clickNamed(editor, "devicePasswordOk"));
        QQuickWindow* refused = DisplayServer::waitWindow("devicePasswordRefusedDialog");
        QVERIFY(refused);
        QCOMPARE(ShellFixture::text(refused, "text"), QString("The camera login was not saved."));
        QCOMPARE(ShellFixture::text(refused, "explanation"),
                 QString("Only the administrator manages camera logins."));
        QVERIFY(editor->isVisible());
        QCOMPARE(field(editor, "loginField")->property("text").toString(), QString("camuser"));
        grabAndSave(refused, "device-password-refused");
        grabAndSave(table, "device-password-table-refused");
        QVERIFY(DisplayServer::click(ShellFixture::item(refused, "dialogButton1")));
        QTRY_VERIFY_WITH_TIMEOUT(!DisplayServer::shownWindow("devicePasswordRefusedDialog"), 5000);
        QCOMPARE(devicePassword("camuser"), QString("<none>"));
        editor->close();
        table->close();
    }

    // The server serves users to the administrator only: an ordinary user's
    // users window says so in place of an empty table.
    void ordinaryUserIsToldWhoManagesUsers()
    {
        QQuickWindow* users = openUsers();
        QVERIFY(users);
        QQuickItem* refused = ShellFixture::visualItem(users->contentItem(), "usersRefusedText");
        QVERIFY(refused);
        QTRY_VERIFY_WITH_TIMEOUT(refused->isVisible(), 10000);
        QCOMPARE(refused->property("text").toString(), QString("Only the administrator manages users."));
        QVERIFY(!ShellFixture::visualItem(users->contentItem(), "addUserButton")->isEnabled());
        grabAndSave(users, "users-refused");
    }
};

int main(int argc, char* argv[])
{
    if (UsersFixture::asOrdinaryUser())
    {
        QTEST_MAIN_IMPL(TestUsersAsUser)
    }
    QTEST_MAIN_IMPL(TestUsers)
}
#include "tst_users.moc"
