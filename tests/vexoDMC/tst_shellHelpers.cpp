// The shell's QML helpers as the pages call them: the text formats of Utils,
// its date, number and colour checks, its one-shot timer, the rotation
// transform of the video items, and the colour scheme's derived colours.
#include <QColor>
#include <QMatrix4x4>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

namespace
{
// Calls a QML function with its full argument count, the missing ones
// undefined, as a page calling it with fewer arguments.
QVariant call(QObject* object, const char* function, QVariantList args)
{
    // Stays -1 when the object has no method of that name. The list is then not padded, the
    // invocation below fails and the caller gets the failure text.
    int count = -1;
    for (int i = 0; i < object->metaObject()->methodCount(); ++i)
        if (object->metaObject()->method(i).name() == function)
            count = object->metaObject()->method(i).parameterCount();
    // The meta-object system matches a call by its full parameter list, so a shorter call is
    // filled up with invalid variants, which QML sees as undefined. For example, formatNumber
    // called with two values still reaches its defaults for group size and separators.
    while (args.size() < count)
        args << QVariant();
    QVariant result;
    // Room for six arguments: the padded list must not be longer. Entries left unset end the
    // argument list of the invocation.
    QGenericArgument a[6];
    // Q_ARG keeps the address of the list's element, not a copy, so args must stay alive and
    // unchanged until the invocation returns.
    for (int i = 0; i < args.size(); ++i)
        a[i] = Q_ARG(QVariant, args.at(i));
    const bool ok = QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result), a[0], a[1], a[2],
                                              a[3], a[4], a[5]);
    // A failed call gives a text that matches no expected value in the format rows and converts to
    // neither a date nor a matrix, so it shows up as a failed check.
    return ok ? result : QVariant(QStringLiteral("<call failed>"));
}

// Accepts a variant holding a QColor or a colour's text; one that cannot be converted gives an
// invalid QColor.
QColor colour(const QVariant& value)
{
    return value.value<QColor>();
}
} // namespace

// Both helper objects are created once and shared by all the tests. A slot ending in _data
// supplies the rows for the slot of the same name, which Qt Test runs once for each row.
class TestShellHelpers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The client's resources (its QML) come with the client library.
        Q_INIT_RESOURCE(vexoDMC);
        m_utils.reset(create("qrc:/qml/misc/Utils.qml"));
        m_style.reset(create("qrc:/qml/misc/VexoAppStyle.qml"));
        // A failure here makes Qt Test skip the test functions, which use both pointers without
        // checking them again.
        QVERIFY(m_utils && m_style);
    }

    void formats_data()
    {
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("hhmmss zero") << QByteArray("formatHHMMSS") << QVariantList{0} << QVariant("00:00:00");
        // 3725 = 1 * 3600 + 2 * 60 + 5.
        QTest::newRow("hhmmss") << QByteArray("formatHHMMSS") << QVariantList{3725} << QVariant("01:02:05");
        // Hours do not wrap at 24: 90000 seconds stay 25 hours.
        QTest::newRow("hhmmss past a day") << QByteArray("formatHHMMSS") << QVariantList{25 * 3600}
                                           << QVariant("25:00:00");
        // The hour field has two digits, so 100 hours show as 00, and the remaining 61 seconds as
        // 01:01.
        QTest::newRow("hhmmss 100 hours") << QByteArray("formatHHMMSS") << QVariantList{100 * 3600 + 61}
                                          << QVariant("00:01:01");
        QTest::newRow("number") << QByteArray("formatNumber") << QVariantList{1234567.891, 2}
                                << QVariant("1,234,567.89");
        QTest::newRow("number no decimals") << QByteArray("formatNumber") << QVariantList{1234, 0}
                                            << QVariant("1,234");
        // After the number come the decimals, the group size, the group separator and the decimal
        // separator.
        QTest::newRow("number separators") << QByteArray("formatNumber")
                                           << QVariantList{1234567.891, 2, 3, " ", ","} << QVariant("1 234 567,89");
        QTest::newRow("number groups of 4") << QByteArray("formatNumber") << QVariantList{12345678, 0, 4}
                                            << QVariant("1234,5678");
        QTest::newRow("zero fill") << QByteArray("zeroFill") << QVariantList{5, 3} << QVariant("005");
        // The width counts digits without the decimal point: 1.5 has two digits, so three zeros
        // are added and the text is six characters long.
        QTest::newRow("zero fill decimal") << QByteArray("zeroFill") << QVariantList{1.5, 5} << QVariant("0001.5");
        // A number wider than the asked width is left whole, not cut.
        QTest::newRow("zero fill wide") << QByteArray("zeroFill") << QVariantList{12345, 3} << QVariant("12345");
        QTest::newRow("numeric") << QByteArray("isNumeric") << QVariantList{"12.5"} << QVariant(true);
        QTest::newRow("numeric exponent") << QByteArray("isNumeric") << QVariantList{"1e3"} << QVariant(true);
        QTest::newRow("not numeric") << QByteArray("isNumeric") << QVariantList{"12abc"} << QVariant(false);
        QTest::newRow("not finite") << QByteArray("isNumeric") << QVariantList{"Infinity"} << QVariant(false);
        QTest::newRow("empty") << QByteArray("isNumeric") << QVariantList{""} << QVariant(false);
        // Alpha comes first in this notation. The red, green and blue parts equal those of black
        // in the next row, so the alpha of 0 alone makes the difference.
        QTest::newRow("transparent not dark") << QByteArray("isColorDark") << QVariantList{"#00000000"}
                                              << QVariant(false);
        QTest::newRow("black dark") << QByteArray("isColorDark") << QVariantList{"#000000"} << QVariant(true);
        QTest::newRow("theme dark") << QByteArray("isColorDark") << QVariantList{"#1976D2"} << QVariant(true);
        QTest::newRow("white light") << QByteArray("isColorDark") << QVariantList{"#ffffff"} << QVariant(false);
    }
    void formats()
    {
        QFETCH(QByteArray, function);
        QFETCH(QVariantList, args);
        QFETCH(QVariant, expected);
        const QVariant result = call(m_utils.get(), function.constData(), args);
        // Compared as text, so a boolean result matches as "true" or "false", and a number would
        // equal its own text.
        QCOMPARE(result.toString(), expected.toString());
    }

    // Months count from 0 as in the pages' date pickers.
    void createDate_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::addColumn<bool>("valid");
        QTest::newRow("leap day") << 2024 << 1 << 29 << true;
        QTest::newRow("no leap day") << 2023 << 1 << 29 << false;
        // A plain JavaScript Date would roll this over into March, and month 12 below into January
        // of the next year; createDate has to refuse both.
        QTest::newRow("31 February") << 2024 << 1 << 31 << false;
        QTest::newRow("31 December") << 2024 << 11 << 31 << true;
        QTest::newRow("month 12") << 2024 << 12 << 1 << false;
    }
    void createDate()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(bool, valid);
        const QVariant date = call(m_utils.get(), "createDate", {year, month, day});
        // An undefined result arrives as an invalid variant and a null one as a null variant;
        // either counts as no date.
        QCOMPARE(date.isValid() && !date.isNull(), valid);
        // QDate counts months from 1, so December, 11 here, becomes 12.
        if (valid)
            QCOMPARE(date.toDateTime().date(), QDate(year, month + 1, day));
    }

    void appendProperties()
    {
        QQmlEngine* engine = &m_engine;
        // newQObject would otherwise hand an object without a parent to the JavaScript collector,
        // which could delete it while m_utils still owns it.
        QQmlEngine::setObjectOwnership(m_utils.get(), QQmlEngine::CppOwnership);
        // The target object is changed in place. With false as the last argument just the keys it
        // already has are overwritten, so b is left out; with true b is added as well.
        QJSValue result = engine->evaluate(
            "(function(u) { var only = {a: 0}; u.appendProp2Object({a: 1, b: 2}, only, false);"
            " var all = {a: 0}; u.appendProp2Object({a: 1, b: 2}, all, true);"
            " return JSON.stringify(only) + ' ' + JSON.stringify(all); })");
        const QJSValue text = result.call({engine->newQObject(m_utils.get())});
        QCOMPARE(text.toString(), QString(R"({"a":1} {"a":1,"b":2})"));
    }

    // A one-shot timer runs its action once and then removes itself.
    void oneShotTimer()
    {
        QQuickItem parent;
        QQmlEngine::setObjectOwnership(m_utils.get(), QQmlEngine::CppOwnership);
        // The item lives on the stack, so the collector must never delete it.
        QQmlEngine::setObjectOwnership(&parent, QQmlEngine::CppOwnership);
        // The returned object is the one the callback increments, so C++ reads the live count
        // through it.
        QJSValue start = m_engine.evaluate(
            "(function(u, p) { var hits = {count: 0};"
            " u.createOneShotTimer(p, 20, function() { hits.count++ }); return hits; })");
        QJSValue hits = start.call({m_engine.newQObject(m_utils.get()), m_engine.newQObject(&parent)});
        // The timer exists as a child of the parent as soon as the call returns.
        QCOMPARE(parent.findChildren<QObject*>().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(hits.property("count").toInt(), 1, 5000);
        // The timer is gone, so it cannot fire again.
        QTRY_COMPARE_WITH_TIMEOUT(parent.findChildren<QObject*>().size(), 0, 5000);
        QCOMPARE(hits.property("count").toInt(), 1);
    }

    // The transform for a 200 by 100 item: rotation, aspect and mirrors.
    void rotationMatrix_data()
    {
        QTest::addColumn<bool>("mirrorV");
        QTest::addColumn<bool>("mirrorH");
        QTest::addColumn<int>("angle");
        QTest::addColumn<bool>("ignoreAspect");
        // The first two matrix rows, four values each: x' = r0*x + r1*y + r3 and y' = r4*x + r5*y
        // + r7.
        QTest::addColumn<QVector<float>>("rows");
        QTest::newRow("plain") << false << false << 0 << false
                               << QVector<float>{1, 0, 0, 0, 0, 1, 0, 0};
        // y' = 100 - y, so the top edge lands on the bottom one.
        QTest::newRow("mirror vertically") << true << false << 0 << false
                                           << QVector<float>{1, 0, 0, 0, 0, -1, 0, 100};
        QTest::newRow("mirror horizontally") << false << true << 0 << false
                                             << QVector<float>{-1, 0, 0, 200, 0, 1, 0, 0};
        QTest::newRow("180") << false << false << 180 << false << QVector<float>{-1, 0, 0, 200, 0, -1, 0, 100};
        // The turned picture is scaled by 100 / 200 = 0.5 to fit the height. x' = 0.5y + 75 runs
        // from 75 to 125, a strip 50 wide centred in the 200, and y' = 100 - 0.5x runs from 100 to
        // 0.
        QTest::newRow("90 kept aspect") << false << false << 90 << false
                                        << QVector<float>{0, 0.5f, 0, 75, -0.5f, 0, 0, 100};
        // Each axis is scaled on its own to fill the item: x' = 2y covers 0 to 200 and y' = 100 -
        // 0.5x covers 100 to 0.
        QTest::newRow("90 stretched") << false << false << 90 << true
                                      << QVector<float>{0, 2, 0, 0, -0.5f, 0, 0, 100};
        QTest::newRow("-90 is 270") << false << false << -90 << false
                                    << QVector<float>{0, -0.5f, 0, 125, 0.5f, 0, 0, 0};
    }
    void rotationMatrix()
    {
        QFETCH(bool, mirrorV);
        QFETCH(bool, mirrorH);
        QFETCH(int, angle);
        QFETCH(bool, ignoreAspect);
        QFETCH(QVector<float>, rows);
        QQuickItem item;
        item.setSize(QSizeF(200, 100));
        const QVariant result = call(m_utils.get(), "getRotationMatrix",
                                     {QVariant::fromValue(&item), mirrorV, mirrorH, angle, ignoreAspect});
        // Needed before value(), which gives an identity matrix when it cannot convert: the
        // "plain" row would then pass on a failed call.
        QVERIFY(result.canConvert<QMatrix4x4>());
        const QMatrix4x4 m = result.value<QMatrix4x4>();
        // Index i maps to row i / 4 and column i % 4, so 7 is the vertical shift at (1,3). The
        // tolerance covers sines and cosines that are not exactly 0 or 1.
        for (int i = 0; i < 8; ++i)
            QVERIFY2(qAbs(m(i / 4, i % 4) - rows.at(i)) < 1e-4,
                     qPrintable(QString("(%1,%2) = %3, expected %4").arg(i / 4).arg(i % 4).arg(m(i / 4, i % 4)).arg(rows.at(i))));
        QCOMPARE(m.row(2), QVector4D(0, 0, 1, 0));
        QCOMPARE(m.row(3), QVector4D(0, 0, 0, 1));
    }

    void styleColours()
    {
        QObject* style = m_style.get();
        const QColor theme = colour(style->property("themeColor"));
        QCOMPARE(theme, QColor("#1976D2"));
        QCOMPARE(colour(style->property("backgroundColor")), QColor("#E6E6E6"));
        QCOMPARE(colour(style->property("frameBorderColor")), QColor("#064887"));
        QCOMPARE(colour(style->property("okColor")), QColor("#0BDC59"));
        QCOMPARE(colour(style->property("badColor")), QColor("#F02809"));
        QCOMPARE(colour(style->property("doubtColor")), QColor("#F0D909"));
        // The theme colour's HSL lightness is (210 + 25) / 510, about 0.461, so the dark shade is
        // expected near 0.415 and the light one near 0.507. The tolerance allows for rounded
        // colour channels.
        QVERIFY(qAbs(colour(style->property("themeColorDark")).lightnessF() - theme.lightnessF() * 0.9) < 0.01);
        QVERIFY(qAbs(colour(style->property("themeColorLight")).lightnessF() - theme.lightnessF() * 1.1) <
                0.01);
        // The channels 51, 102 and 153 average 102, which is 0x66; a luminance-weighted grey would
        // come out darker, near 93.
        QCOMPARE(colour(call(style, "toGrayColor", {QColor("#336699")})).name(), QString("#666666"));
        QCOMPARE(colour(call(style, "autoEnabledColor", {QColor("#336699"), false})).name(), QString("#666666"));
        QCOMPARE(colour(call(style, "autoEnabledColor", {QColor("#336699"), true})).name(), QString("#336699"));
        const QColor half = colour(call(style, "transparent", {QColor("#ff0000"), 0.5}));
        // name() leaves the alpha out, so it is checked separately.
        QCOMPARE(half.name(), QString("#ff0000"));
        QVERIFY(qAbs(half.alphaF() - 0.5) < 0.01);
    }

private:
    // Returns null after logging the component's errors. The caller owns the object, which has no
    // parent.
    QObject* create(const QString& url)
    {
        QQmlComponent component(&m_engine, QUrl(url));
        QObject* object = component.create();
        if (!object)
            qWarning() << component.errors();
        return object;
    }

    // Declared before the objects it created, so it is destroyed after them; they must not outlive
    // their engine.
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_utils;
    std::unique_ptr<QObject> m_style;
};

#include "../vexoClientController/QmlTestMain.h"
VEXO_QML_TEST_MAIN(TestShellHelpers)
#include "tst_shellHelpers.moc"
