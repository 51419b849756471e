/*
 * Describes the sessions table: who the session belongs to, when it ran, which client it came from
 * and how it closed. Two foreign keys tie a row to its owner and its group; the owner's comes from
 * the helper base, the group's is added here. The constructor also sets the indexes for the
 * columns that hold times and the close type.
 */
#include "vexoModel/model/SessionBaseModel.h"

#include <QObject>

namespace VexoModel
{
// ModelBase is built first, then the helper adds "rstIdOwner" to it, and only then does this body
// run.
SessionBaseModel::SessionBaseModel()
    : VexoModel::ModelBase(), VexoModel::RstIdOwnerAttachedFieldModelHelper(this)
{
    // The name is taken from _tnSessions and not from a literal, as programs may name this table
    // differently. It is read during construction, so it has to be set before a session model is
    // built.
    setTblName(_tnSessions);
    // Cascade applies to both delete and update: with foreign keys enforced, removing group 5 also
    // removes the sessions whose rstIdGroup is 5.
    addField(
        "rstIdGroup",
        FieldDescr(FieldProprties::ForeignKey | FieldProprties::NotUpdated, ModelBase::tnGroup(), QString())
            .setRefSqlDescr(SqlReferenceRelationType::Cascade, SqlReferenceRelationType::Cascade,
                            SqlFldType::BigInt, true, 1));
    // Has a readable default, "n/a", so code that looks for sessions without a sign has to compare
    // with that text and not with null.
    addField("sign", FieldDescr(FieldProprties::NotUpdated, QString(), QString())
                         .setSimpleSqlDescr(SqlFldType::Text, true, QStringLiteral("n/a"))
                         .setName(QObject::tr("Sign")));
    addField("dt_start", FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::BigInt, true, 0)
                             .setName(QObject::tr("Start date")));
    // Starts at 0, as dt_start does, so a row without an end date holds 0 and not null; queries
    // over a range of end dates have to allow for it.
    addField("dt_end", FieldDescr(FieldProprties::Plain, QString(), QString())
                           .setSimpleSqlDescr(SqlFldType::BigInt, true, 0)
                           .setName(QObject::tr("End date")));
    // A column of its own that this class does not work out from dt_start and dt_end: code that
    // changes either date must also set the duration if they are to agree.
    addField("duration", FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::BigInt, true, 0)
                             .setName(QObject::tr("Duration")));
    addField("version", FieldDescr(FieldProprties::Plain, QString(), QString())
                            .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                            .setName(QObject::tr("Version")));
    addField("os", FieldDescr(FieldProprties::Plain, QString(), QString())
                       .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                       .setName(QObject::tr("OS name")));
    addField("build_abi", FieldDescr(FieldProprties::Plain, QString(), QString())
                              .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                              .setName(QObject::tr("Build ABI")));
    addField("dt_last_sync", FieldDescr(FieldProprties::Plain, QString(), QString())
                                 .setSimpleSqlDescr(SqlFldType::BigInt, true, 0)
                                 .setName(QObject::tr("Last sync time")));
    addField("ip", FieldDescr(FieldProprties::Plain, QString(), QString())
                       .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                       .setName(QObject::tr("IP")));
    // The default is a null QVariant, so an unknown port can be told from port 0.
    addField("port", FieldDescr(FieldProprties::Plain, QString(), QString())
                         .setSimpleSqlDescr(SqlFldType::Integer, false, QVariant())
                         .setName(QObject::tr("Port")));
    addField("type_close", FieldDescr(FieldProprties::Plain, QString(), QString())
                               .setSimpleSqlDescr(SqlFldType::Integer, true, 0)
                               .setName(QObject::tr("Close type")));
    addField("note", FieldDescr(FieldProprties::Plain, QString(), QString())
                         .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                         .setName(QObject::tr("Note")));
    // The text form of type_close, held in memory only, hence no SQL description; whoever shows it
    // has to fill it. Both fields carry the label "Close type", so tell them apart by field name.
    addField("type_close_string",
             FieldDescr(FieldProprties::NotStored, QString(), QString()).setName(QObject::tr("Close type")));
    // Four separate indexes of one column each. A single index over all four would not serve a
    // search by dt_end alone, as its leading column would be missing from the condition.
    appendTblIndex({"dt_start"});
    appendTblIndex({"type_close"});
    appendTblIndex({"dt_end"});
    appendTblIndex({"dt_last_sync"});
}
} // namespace VexoModel
