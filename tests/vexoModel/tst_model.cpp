/*
 * Checks field descriptors, the values a model holds in memory and the factory registry, without
 * opening a database. PersonModel supplies the kinds of field the tests need, and each slot builds
 * the models it works on. The factory registry and the table names set by ModelBase::init are
 * static, so what the last two slots store there stays for the rest of the process. Failures are
 * checked through errorOf, which gives the text of the error a lambda raises, or an empty text
 * when there is none.
 */
#include "vexoModel/model/ModelBase.h"
#include "vexoModel/model/ModelFactory.h"

#include "TestErrors.h"
#include <QtTest>

using VexoModel::ModelBase;
using VexoModel::ModelFactory;
using VexoModel::SpModel;

namespace
{

// The reference points back to the model's own table name, so a single registration in
// ModelFactory is enough to follow it with getReference.
class PersonModel : public ModelBase
{
public:
    PersonModel() : ModelBase("person")
    {
        addField("rstIdOwner",
                 FieldDescr(FieldProprties::ForeignKey, "person", QString())
                     .setRefSqlDescr(SqlReferenceRelationType::Cascade, SqlReferenceRelationType::Cascade,
                                     SqlFldType::BigInt, true, 1));
        addField("name", FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Text, true, QString("")));
        // This field may be null, so populateDefault accepts the invalid default that it refuses
        // for a NOT NULL field such as name.
        addField("pwd", FieldDescr(FieldProprties::Hidden, QString(), QString())
                            .setSimpleSqlDescr(SqlFldType::Text, false, QVariant()));
        // There is no SQL description here and so no default: the value stays invalid after
        // populateDefault.
        addField("shown", FieldDescr(FieldProprties::JoinedValue, "person", "name"));
    }
};

// Returns a null pointer on purpose, so that createInstance finds a factory and still gets no
// object. That case has its own error text, longer than the one for an unknown name.
class EmptyFactory : public ModelFactory
{
public:
    VexoCore::SharedPointerEx<ModelBase> create() override { return {}; }
};
} // namespace

class TestModel : public QObject
{
    Q_OBJECT
private slots:
    void descriptorsKeepTheirSequenceNumberWhenCopied()
    {
        FieldDescr a(FieldProprties::Plain, QString(), QString());
        FieldDescr b(FieldProprties::Plain, QString(), QString());
        // The difference is an int, and casting it back to 16 bits keeps the step right where the
        // counter wraps: 0 - 65535 is -65535, which becomes 1.
        QCOMPARE(quint16(b.seqNum() - a.seqNum()), quint16(1));
        FieldDescr temporary; // every built descriptor takes a number
        QCOMPARE(quint16(temporary.seqNum() - b.seqNum()), quint16(1));
        // Copies and assignments must carry the number along, because the order of a table's
        // columns is read from it.
        FieldDescr copy(a);
        QCOMPARE(copy.seqNum(), a.seqNum());
        b = a;
        QCOMPARE(b.seqNum(), a.seqNum());
        FieldDescr ref = FieldDescr(FieldProprties::ForeignKey, "t", QString())
                             .setRefSqlDescr(SqlReferenceRelationType::SetNull,
                                             SqlReferenceRelationType::Cascade, SqlFldType::BigInt, true, 1);
        // No reference field was given, so the descriptor falls back to id.
        QCOMPARE(ref.refField, QString("id"));
        QVERIFY(ref.getSqlOnDelete() == SqlReferenceRelationType::SetNull);
        ref.appendFieldProperties(FieldProprties::Hidden).resetFieldProperties(FieldProprties::ForeignKey);
        QVERIFY(ref.has(FieldProprties::Hidden) && !ref.has(FieldProprties::ForeignKey));
    }

    void baseFieldsAndDefaults()
    {
        ModelBase model;
        QVERIFY(model.tableName().isEmpty());
        // The keys come sorted by name. The order of construction (id, dtUpdate, dtInsert) has to
        // be read from the sequence numbers, as the next two checks do.
        QCOMPARE(model.fieldsList().keys(), QStringList({"dtInsert", "dtUpdate", "id"}));
        QVERIFY(model.getFieldDescr("id").seqNum() < model.getFieldDescr("dtUpdate").seqNum());
        QVERIFY(model.getFieldDescr("dtUpdate").seqNum() < model.getFieldDescr("dtInsert").seqNum());
        QCOMPARE(model.dumpFieldsToString(), QString("dtInsert: '', dtUpdate: '', id: ''"));
        model.populateDefault();
        QCOMPARE(model.dumpFieldsToString(), QString("dtInsert: '0', dtUpdate: '0', id: '1'"));

        PersonModel person;
        person.populateDefault();
        QCOMPARE(person.value("rstIdOwner"), QVariant(1));
        QCOMPARE(person.value("name"), QVariant(QString("")));
        QVERIFY(!person.value("shown").isValid());
        // The descriptor is changed inside the model itself, so the next populateDefault meets a
        // NOT NULL field without a default. An empty text, as before, counts as a default; an
        // invalid QVariant doesn't.
        person.getFieldDescr("name").defaultValue = QVariant();
        const QString error = errorOf([&] { person.populateDefault(); });
        QVERIFY2(error.endsWith(", field 'name' in table 'person' is not null, but default value is't set"),
                 qPrintable(error));
    }

    void fillingAndOutput()
    {
        PersonModel person;
        // Texts are trimmed, and a key the model has no field for is skipped without an error, so
        // the input may hold more than the table does.
        person.populateFieldsList(
            VexoCore::DTO{{"name", "  Ann  "}, {"id", 5}, {"unknown", 1}, {"pwd", "h"}});
        QCOMPARE(person.value("name").toString(), QString("Ann"));
        QCOMPARE(person.idValue().toInt(), 5);
        person.populateFieldsList(QMap<QString, QVariant>{{"name", " Bo "}, {"nope", 2}});
        QCOMPARE(person.value("name").toString(), QString("Bo"));

        VexoCore::DTO shown;
        // Passing false leaves hidden fields out of the DTO, while values() and bindStruct still
        // hold them, since a statement that stores the row needs them.
        person.appendFieldListToDto(shown, false);
        QVERIFY(!shown.contains("pwd"));
        QVERIFY(person.values().contains("pwd"));
        QMap<QString, QVariant> params;
        person.bindStruct(params);
        QCOMPARE(params.value(":name").toString(), QString("Bo"));
        QVERIFY(params.contains(":pwd"));
        // Texts for logs never carry a password value.
        QVERIFY(!person.dumpFieldsToString().contains("'h'"));
        // An unknown name gives an empty value here, whereas value() raises an error for it.
        QCOMPARE(person.dumpFieldsValue({"name", "none"}), QString("'name'='Bo', 'none'=''"));

        const QString missing = errorOf([&] { person.value("nope"); });
        QVERIFY2(missing.endsWith(", no such field 'nope' in 'person'"), qPrintable(missing));
        QVERIFY(!errorOf([&] { person.resetFieldProperties("nope", FieldProprties::Hidden); }).isEmpty());
        person.resetFieldProperties4All(FieldProprties::Hidden);
        QVERIFY(!person.getFieldDescr("pwd").has(FieldProprties::Hidden));
    }

    void savedFieldsAndProperties()
    {
        PersonModel person;
        QVERIFY(errorOf([&] { person.popFields(); }).endsWith(", No saved field lists in stack"));
        QVERIFY(errorOf([&] { person.popFieldsProperties(); }).endsWith(", No saved properties states"));
        person.setValue("name", "A");
        person.pushFields();
        person.setValue("name", "B");
        person.popFields();
        QCOMPARE(person.value("name").toString(), QString("A"));
        // One push allows one pop: the saved list is taken off the stack, not just read.
        QVERIFY(!errorOf([&] { person.popFields(); }).isEmpty());

        // The saved state covers the flags of each field. Restoring it must bring back PrimaryKey
        // on id and also remove the Hidden flag set in between.
        person.pushFieldsProperties();
        person.setFieldProperties4All(FieldProprties::Hidden);
        person.popFieldsProperties();
        QVERIFY(person.getFieldDescr("id").has(FieldProprties::PrimaryKey));
        QVERIFY(!person.getFieldDescr("id").has(FieldProprties::Hidden));
    }

    void factoryAndReferences()
    {
        const QString unknown = errorOf([] { ModelFactory::createInstance("images"); });
        QCOMPARE(unknown, QString("Can't create object for model 'images'."));
        ModelFactory::registerFactory("empty", new EmptyFactory());
        QCOMPARE(errorOf([] { ModelFactory::createInstance("empty"); }),
                 QString("Can't create object for model 'empty'. Bad implementation of create() function."));

        ModelFactory::registerFactory("person", new VexoModel::ModelFactoryOf<PersonModel>());
        // Every call builds a new object, so values set in one instance can't show up in another.
        SpModel a = ModelFactory::createInstance("person");
        SpModel b = ModelFactory::createInstance("person");
        QVERIFY(a.data() != b.data());
        QCOMPARE(a->tableName(), QString("person"));

        SpModel ref = a->getReference("rstIdOwner");
        QCOMPARE(ref->tableName(), QString("person"));
        QVERIFY(
            errorOf([&] { a->getReference("name"); }).endsWith(", field 'name' is't reference in 'person'"));
    }

    void initSetsTheTableNames()
    {
        ModelBase::init("users", "userGroup", "userSession", ServerType::MediaServer);
        QCOMPARE(ModelBase::tnOwner(), QString("users"));
        QCOMPARE(ModelBase::tnGroup(), QString("userGroup"));
        QCOMPARE(ModelBase::tnSessions(), QString("userSession"));
    }
};

QTEST_GUILESS_MAIN(TestModel)
#include "tst_model.moc"
