// CloudScape column changes: added columns in place, one ALTER TABLE each, and every other
// change by copying the changed columns into <table>_BKP, dropping and adding them again and
// copying their values back in record-number blocks.
#include <memory>

#include "lib_base/stringz.h"
#include "lib_common/sqltext.h"
#include "server/drivers/cloudscape.h"
#include "server/isam/dbconn.h"
#include "server/tables/dbtable.h"

namespace {

// Routine names for errors and traces. The copy-back blocks are reported under AlterTable's name;
// every other rebuild statement is reported under AlterStructure's.
constexpr const char* kAlterRoutine = "tCloudScapeConnection::AlterTable";
constexpr const char* kRebuildRoutine = "tCloudScapeConnection::AlterStructure";

// The column type of a changed field.
constexpr tTypeNames kTypeNames{"char", "double", "int", "long varchar"};

// A length change alone needs a rebuild only when the new type is not N. A length change of an N
// field therefore stays on the in-place path, which runs statements only for adds, so it runs
// nothing.
bool NeedsRebuild(const tActionField& action) {
    return action.Has(tActionField::kDrop) || action.Has(tActionField::kTypeChange) ||
           (action.Has(tActionField::kLengthChange) && action.newType != 'N');
}

// The columns added before the entry at stop exist: the rebuild that follows must not add them
// again.
void ForgetAdded(tArray<tActionField>& actions, i32 stop) {
    // Only the entries before stop lose kAdd. For example, with three adds where the third fails,
    // entries 0 and 1 are cleared and entry 2 keeps its flag, so AddChangedColumns adds it again.
    for (i32 i = 0; i < stop; ++i) {
        tActionField& action = *actions.Get(i);
        // The ~ promotes to int, so the result is cast back to the u16 flag field.
        action.actions = static_cast<u16>(action.actions & ~tActionField::kAdd);
    }
}

}  // namespace

// Table and column names reach the SQL unquoted. One bad name fails the whole list before any
// statement runs. An empty list passes when the table name does.
bool AreAlterNames(const char* table, tArray<tActionField>& actions) {
    if (!IsSqlIdentifier(table)) return false;
    for (i32 i = 0; i < actions.Count(); ++i) {
        if (!IsSqlIdentifier(actions.Get(i)->name)) return false;
    }
    return true;
}

void AddRebuiltFields(tTableDefinition& def, tArray<tActionField>& actions, u8 hasRecDel) {
    // One slot per entry plus the three system columns; dropped entries leave their slots unused.
    def.SetFieldCapacity(actions.Count() + 3);
    for (i32 i = 0; i < actions.Count(); ++i) {
        const tActionField& action = *actions.Get(i);
        if (action.Has(tActionField::kDrop)) continue;
        def.AddField(action.name, action.newType, static_cast<i16>(action.newLength),
                     action.newDecimals, true, true);
    }
    def.AddField(kDeletedColumn, 'C', 1, 0, true, true);
    def.AddField(kRecnoColumn, 'R', 4, 0, false, true);
    if (hasRecDel) def.AddField(kRecDelColumn, 'R', 4, 0, false, true);
}

void JoinCopiedColumns(tArray<tActionField>& actions, bool (*copied)(const tActionField&),
                       void (*value)(tString& sql, const tActionField&), tString& names,
                       tString& values) {
    for (i32 i = 0; i < actions.Count(); ++i) {
        const tActionField& action = *actions.Get(i);
        if (!copied(action)) continue;
        // The comma goes into both lists together, so value must write something for each copied
        // entry. Copied entries a and b give names "a,b" and values "<a's value>,<b's value>".
        if (names.GetLength() > 0) {
            names += ",";
            values += ",";
        }
        names += action.name;
        value(values, action);
    }
}

bool tCloudScapeConnection::AlterTable(const char* table, tArray<tActionField>& actions,
                                       u8 hasRecDel) {
    // The check runs here before anything is decided; AlterStructure repeats it because it can be
    // called directly.
    if (!AreAlterNames(table, actions)) return false;
    // A single entry that needs a rebuild sends the whole list to AlterStructure before any add
    // runs, so the adds go into the rebuild's single ALTER TABLE.
    for (i32 i = 0; i < actions.Count(); ++i) {
        if (NeedsRebuild(*actions.Get(i))) return AlterStructure(table, actions, hasRecDel);
    }
    // A failed add has already cleared the flags of the earlier entries, so the rebuild adds only
    // the failed column and those after it.
    if (AddColumnsInPlace(table, actions)) return true;
    return AlterStructure(table, actions, hasRecDel);
}

bool tCloudScapeConnection::AddColumnsInPlace(const char* table, tArray<tActionField>& actions) {
    for (i32 i = 0; i < actions.Count(); ++i) {
        const tActionField& action = *actions.Get(i);
        if (!action.Has(tActionField::kAdd)) continue;
        // Each add is its own statement, so the adds that ran stay even when a later one fails.
        tString sql("ALTER TABLE ");
        sql += table;
        sql += " ADD COLUMN ";
        sql += action.name;
        sql += " ";
        AppendTypeName(sql, action.newType, action.newLength, kTypeNames);
        // N gets a default of 0 and a text type a default of DefaultBlanks of its new length, both
        // NOT NULL. M gets neither a default nor NOT NULL.
        if (action.newType == 'N') {
            sql += " NOT NULL DEFAULT 0 ";
        } else if (action.newType != 'M') {
            sql += " NOT NULL DEFAULT '";
            sql += DefaultBlanks(action.newLength);
            sql += "' ";
        }
        if (!Run(sql, kAlterRoutine)) {
            ForgetAdded(actions, i);
            return false;
        }
    }
    return true;
}

bool tCloudScapeConnection::AlterStructure(const char* table, tArray<tActionField>& actions, u8) {
    if (!AreAlterNames(table, actions)) return false;
    tString backup(table);
    backup += "_BKP";
    bool ran = false;  // a statement ran: the answer when nothing is copied back
    // A backup that KeepsColumnBackup does not keep is dropped, so CopyChangedColumns can create
    // it anew under the same name.
    if (CanOpen(backup, nullptr)) {
        if (KeepsColumnBackup(table, backup, kRebuildRoutine)) return false;
        tString sql("drop table ");
        sql += backup;
        if (!Run(sql, kRebuildRoutine)) return false;
        ran = true;
    }
    // The order matters: values are copied out before their columns are dropped, columns are
    // dropped before being re-added under the same names, and they are added before values are
    // copied into them. The first false ends the chain.
    return CopyChangedColumns(table, actions, ran) && DropChangedColumns(table, actions, ran) &&
           AddChangedColumns(table, actions, ran) && CopyBack(table, actions, ran);
}

// The changed columns with their old types and the record numbers, into <table>_BKP, indexed
// by record number.
bool tCloudScapeConnection::CopyChangedColumns(const char* table, tArray<tActionField>& actions,
                                               bool& ran) {
    // Each piece ends with a comma so that R_E_C_N_O_ closes both lists. For example, A1 going
    // from C 10 to C 20 gives "create table T_BKP (A1 <old type>,R_E_C_N_O_ int ) select
    // A1,R_E_C_N_O_ from T".
    tString columns;
    tString values;
    for (i32 i = 0; i < actions.Count(); ++i) {
        const tActionField& action = *actions.Get(i);
        // Only type and length changes are backed up; dropped columns lose their values and added
        // ones have none.
        if (!action.Has(tActionField::kTypeChange) && !action.Has(tActionField::kLengthChange)) {
            continue;
        }
        columns += action.name;
        columns += " ";
        AppendTypeName(columns, action.oldType, action.oldLength, kTypeNames);
        columns += ",";
        values += action.name;
        values += ",";
    }
    // A list of only drops and adds makes no backup and leaves ran as the backup drop set it.
    if (columns.GetLength() == 0) return true;
    tString sql("create table ");
    sql += table;
    sql += "_BKP (";
    sql += columns;
    sql += "R_E_C_N_O_ int ) select ";
    sql += values;
    sql += "R_E_C_N_O_ from ";
    sql += table;
    if (!Run(sql, kRebuildRoutine)) return false;
    sql = "CREATE INDEX ";
    sql += table;
    sql += "_BKPIDX ON ";
    sql += table;
    sql += "_BKP(R_E_C_N_O_)";
    // ran follows the index statement, so a failed index ends the chain with the backup table
    // already made.
    ran = Run(sql, kRebuildRoutine);
    return ran;
}

bool tCloudScapeConnection::DropChangedColumns(const char* table, tArray<tActionField>& actions,
                                               bool& ran) {
    // Each drop is its own statement; a failure leaves the earlier drops done.
    for (i32 i = 0; i < actions.Count(); ++i) {
        const tActionField& action = *actions.Get(i);
        if (!action.Has(tActionField::kTypeChange) && !action.Has(tActionField::kLengthChange) &&
            !action.Has(tActionField::kDrop)) {
            continue;
        }
        tString sql("ALTER TABLE ");
        sql += table;
        sql += " DROP COLUMN ";
        sql += action.name;
        if (!Run(sql, kRebuildRoutine)) return false;
        ran = true;
    }
    return true;
}

// The added and changed columns with their new types, in one ALTER TABLE.
bool tCloudScapeConnection::AddChangedColumns(const char* table, tArray<tActionField>& actions,
                                              bool& ran) {
    tString sql("ALTER TABLE ");
    sql += table;
    sql += " ";
    bool any = false;
    for (i32 i = 0; i < actions.Count(); ++i) {
        const tActionField& action = *actions.Get(i);
        // Entries whose kAdd was cleared by ForgetAdded are skipped unless they also change type
        // or length.
        if (!action.Has(tActionField::kAdd) && !action.Has(tActionField::kTypeChange) &&
            !action.Has(tActionField::kLengthChange)) {
            continue;
        }
        // The first column opens "ADD (" and later ones follow ", ". An example: "ALTER TABLE T
        // ADD (A1 ... DEFAULT 0 NOT NULL , B2 ... NOT NULL )".
        sql += any ? ", " : "ADD (";
        any = true;
        sql += action.name;
        sql += " ";
        AppendTypeName(sql, action.newType, action.newLength, kTypeNames);
        if (action.newType == 'N') {
            sql += " DEFAULT 0";
        } else if (action.newType != 'M') {
            sql += " DEFAULT '";
            sql += DefaultBlanks(action.newLength);
            sql += "'";
        }
        sql += " NOT NULL ";
    }
    // With nothing to add, no statement runs and ran is left unchanged.
    if (!any) return true;
    sql += ")";
    if (!Run(sql, kRebuildRoutine)) return false;
    ran = true;
    return true;
}

// The kept values from the backup: a number turned text, a text cut or a length changed. A
// change to any other type leaves the column at its default.
bool tCloudScapeConnection::CopyBack(const char* table, tArray<tActionField>& actions, bool ran) {
    tString sql("UPDATE ");
    sql += table;
    sql += " SET ";
    bool any = false;
    for (i32 i = 0; i < actions.Count(); ++i) {
        const tActionField& action = *actions.Get(i);
        tString value;
        // Of the type changes, only N to C keeps its values. The number is cast to char and cut to
        // the new length; for C 8 this gives "substring(cast(A1 as char),1,8)".
        if (action.Has(tActionField::kTypeChange)) {
            if (action.newType != 'C' || action.oldType != 'N') continue;
            value = "substring(cast(";
            value += action.name;
            value += " as char),1,";
            value += UIntToStr(action.newLength);
            value += ")";
        } else if (!action.Has(tActionField::kLengthChange)) {
            continue;
        } else if (action.newType == 'C' && action.newLength < action.oldLength) {
            value = "substring(";
            value += action.name;
            value += ",1,";
            value += UIntToStr(action.newLength);
            value += ")";
        } else {
            value = action.name;
        }
        if (any) sql += ", ";
        any = true;
        sql += action.name;
        AppendBackupValue(sql, table, value);
    }
    // ran is true when the backup drop, the copy, a drop or the add ran.
    if (!any) return ran;  // the last statement's answer
    // The backup's highest record number bounds the blocks of the update. A query or fetch that
    // fails ends the rebuild with false.
    tString count("select max(R_E_C_N_O_) from ");
    count += table;
    count += "_BKP";
    std::unique_ptr<tODBCStatement> stmt = Statement();
    if (!stmt->ExecDirect(count, kRebuildRoutine, 1) || !stmt->Fetch()) return false;
    // ExecInBlocks runs the update in record-number blocks from 0 up to the highest number.
    return ExecInBlocks(sql, kAlterRoutine, stmt->FieldAsDouble(0), 0);
}
