// Informix DDL: the CREATE TABLE text with its storage clauses, the index space, the
// record-number key, column changes in place in four steps under the process's alteration lock,
// and the rebuild through <table>_BKP.
#include <cstdlib>
#include <memory>

#include "lib_base/toklist.h"
#include "lib_common/configcache.h"
#include "lib_common/sqltext.h"
#include "server/drivers/cloudscape.h"
#include "server/drivers/ddl_shared.h"
#include "server/drivers/informix.h"
#include "server/isam/dbprocess.h"
#include "server/runtime/globals.h"
#include "server/runtime/namedlock.h"
#include "server/tables/dbtable.h"

namespace {

// Dates are character columns, memos TEXT without a default, record numbers INTEGER.
constexpr tColumnTexts kColumnTexts = {" VARCHAR(",
                                       ") DEFAULT '",
                                       32767,
                                       " FLOAT DEFAULT 0.0 NOT NULL",
                                       " VARCHAR(1) DEFAULT 'F' NOT NULL",
                                       " TEXT",
                                       " INTEGER DEFAULT 0 NOT NULL",
                                       "' NOT NULL"};

// Routine name passed with every statement of the rebuild, both in AlterStructure and in
// RebuildFromBackup.
constexpr const char* kRebuildRoutine = "tInformixConnection::AlterStructure";

// The working codes that AlterTable writes over an entry's flags.
constexpr u16 kConvert = 0x0200;   // N to C, kept through the column TMPC<position>
// AlterTable replaces a.actions with one of these codes, or with 0 or the unchanged flags, so
// AlterInPlace tests them by equality rather than as bits.
constexpr u16 kRecreate = 0x0400;  // dropped and added again; values lost
constexpr u16 kModify = 0x0800;    // C widened in place
constexpr u16 kShrink = 0x1000;    // C narrowed: values cut, then the column modified

// The comma goes only between items, so an empty list gains none: "" then "A" gives "A", and then
// "B" gives "A,B".
void Join(tString& list, const char* item) {
    if (list.GetLength() > 0) list += ",";
    list += item;
}

// The position is the entry's index in the action array. Steps 1, 3 and 4 of AlterInPlace all call
// this with the same index, so they name the same column: index 3 gives "TMPC3".
tString TempName(i32 position) {
    tString name;
    name.sprintf("TMPC%u", static_cast<u32>(position));
    return name;
}

// The leading integer of a storage item, as a positive clause value; 0 when there is none.
i32 ExtentOf(const tString& item) { return item.GetLength() > 0 ? std::atoi(item.GetText()) : 0; }

// Adds the clause only for a positive leading number. An item "64" gives " EXTENT SIZE 64", while
// "", "0" or a text without a leading digit adds nothing.
void AppendExtent(tString& sql, const char* clause, const tString& item) {
    const i32 n = ExtentOf(item);
    if (n <= 0) return;
    tString text;
    text.sprintf("%s%i", clause, n);
    sql += text;
}

// A, C and D are all VARCHAR columns.
bool IsText(u8 letter) { return ColumnClassOf(letter) == tColumnClass::Text; }

// Picks the one working code for an entry. Any type change other than N to C on a table with rows
// is dropped and added again, since there is no value to keep. A text narrowed from 10 to 5 is
// kShrink, and an unchanged length with only a decimals change is kModify. Any other entry keeps
// its own flags, which AlterInPlace matches only against kAdd and kDrop.
u16 PlanOf(const tActionField& a, bool hasRows) {
    if (a.Has(tActionField::kTypeChange)) {
        return a.newType == 'C' && a.oldType == 'N' && hasRows ? kConvert : kRecreate;
    }
    if (a.Has(tActionField::kLengthChange) || a.Has(tActionField::kDecimalsChange)) {
        if (IsText(a.newType)) return a.oldLength <= a.newLength ? kModify : kShrink;
        if (a.newType == 'N') return 0;  // FLOAT has no length
    }
    return a.actions;
}

// Only adds, type changes and text length changes need a rebuild. Drops and numeric length changes
// can always be made in place.
bool NeedsRebuild(const tActionField& a) {
    return a.Has(tActionField::kAdd) || a.Has(tActionField::kTypeChange) ||
           (IsText(a.newType) && a.Has(tActionField::kLengthChange));
}

// The columns of a rebuild's definition after its data fields.
void AddRecordColumns(tTableDefinition& def, u8 hasRecDel) {
    // These are the same record columns, in the same order, that RecordColumnList names for the
    // INSERT statements. R_E_C_D_E_L_ is added only when hasRecDel is nonzero.
    def.AddField(kDeletedColumn, 'C', 1, 0, true, true);
    def.AddField(kRecnoColumn, 'R', 4, 0, false, true);
    if (hasRecDel) def.AddField(kRecDelColumn, 'R', 4, 0, false, true);
}

const char* RecordColumnList(u8 hasRecDel) {
    return hasRecDel ? "D_E_L_E_T_,R_E_C_N_O_,R_E_C_D_E_L_" : "D_E_L_E_T_,R_E_C_N_O_";
}

}  // namespace

// Returns the named lock "INFORMIX"/"#GMALTER#" when the globals and their named locks exist, so
// connections that share them serialize their alterations. Otherwise it returns a static lock of
// this function, created on the first call.
tCriticalSection& InformixAlterLock() {
    static tCriticalSection own;
    tGMLGlobals* globals = Globals();
    if (globals && globals->GetNamedLocks()) {
        return *globals->GetNamedLocks()->GetNode("INFORMIX", "#GMALTER#");
    }
    return own;
}

// out already holds the column name. The type text is appended after it.
void tInformixConnection::ColumnType(tString& out, u8 letter, i32 length) {
    AppendColumnType(out, letter, length, kColumnTexts);
}

// Reads the comma list under the key "<table>_def" for this alias, keeping at most four items.
// CreateTable and IndexSpaceClause read them as extent size, next size, table space and index
// space. count is the number of items kept.
void tInformixConnection::ReadStorageList(const char* table, tString (&items)[4], i32& count) {
    tString key;
    key.sprintf("%s_def", table);
    tString list;
    DBProcess().GetConfig().GetStringEx(GetDBType(), alias, key, "", list);
    tTokList tokens(list, ",");
    count = 0;
    tIterator<tString> next(&tokens);
    // Stopping at four keeps items within bounds. Any fifth item is ignored.
    for (tString* item = next.Next(); item && count < 4; item = next.Next()) items[count++] = *item;
}

// sql is overwritten. The result has the form "CREATE TABLE <owner>T(A…,B…) IN space EXTENT SIZE
// 64 NEXT SIZE 32 LOCK MODE ROW", where each part after the column list appears only when its
// value is set.
void tInformixConnection::CreateTable(const tTableDefinition& def, tString& sql) {
    sql = "CREATE TABLE ";
    sql += ownerPrefix;
    sql += def.GetName();
    sql += "(";
    for (i32 i = 0; i < def.GetFieldCount(); ++i) {
        const tField& field = *def.GetField(i);
        if (i > 0) sql += ",";
        sql += field.GetName();
        ColumnType(sql, field.GetType(), field.GetLen());
    }
    sql += ")";
    tString items[4];
    i32 count = 0;
    ReadStorageList(def.GetName(), items, count);
    // The alias-wide keys are read only when the table has no list at all. A per-table list of one
    // item leaves the table space and next size empty, with no fallback.
    if (count == 0) {
        tConfigCache& config = DBProcess().GetConfig();
        config.GetStringEx(GetDBType(), alias, "ExtentSize", "", items[0]);
        config.GetStringEx(GetDBType(), alias, "NextExtent", "", items[1]);
        config.GetStringEx(GetDBType(), alias, "TableSpace", "", items[2]);
    }
    if (items[2].GetLength() > 0) {
        sql += " IN ";
        sql += items[2];
    }
    AppendExtent(sql, " EXTENT SIZE ", items[0]);
    AppendExtent(sql, " NEXT SIZE ", items[1]);
    sql += " LOCK MODE ROW";
}

// The u8 argument is ignored. Only the alias-wide IndexSpace key can supply the space.
void tInformixConnection::IndexSpaceClause(tString& sql, u8) { IndexSpaceClause(sql, nullptr); }

void tInformixConnection::IndexSpaceClause(tString& sql, const char* table) {
    tString items[4];
    i32 count = 0;
    // With a table whose list has fewer than four items, items[3] stays empty and no IN clause is
    // added.
    if (table) ReadStorageList(table, items, count);
    if (count == 0) {
        DBProcess().GetConfig().GetStringEx(GetDBType(), alias, "IndexSpace", "", items[3]);
    }
    if (items[3].GetLength() > 0) {
        sql += " IN ";
        sql += items[3];
    }
}

// Only builds the text and always returns true. For table T it gives "ALTER TABLE <owner>T ADD
// CONSTRAINT PRIMARY KEY (R_E_C_N_O_) CONSTRAINT T_PK".
bool tInformixConnection::AddPrimaryKey(tString& sql, const char* table) {
    sql = "ALTER TABLE ";
    sql += ownerPrefix;
    sql += table;
    sql += " ADD CONSTRAINT PRIMARY KEY (R_E_C_N_O_) CONSTRAINT ";
    sql += table;
    sql += "_PK";
    return true;
}

// The record-number index is this primary key.
void tInformixConnection::GetRecnoIndex(const char* table, tString& sql) {
    AddPrimaryKey(sql, table);
}

// hold keeps the alteration lock for the span of Run.
bool tInformixConnection::RunLocked(const char* sql, const char* routine) {
    tWaiting hold(&InformixAlterLock(), __FILE__, __LINE__);
    return Run(sql, routine);
}

bool tInformixConnection::AlterTable(const char* table, tArray<tActionField>& actions,
                                     u8 hasRecDel) {
    // Names that fail the check end the call before any count or statement.
    if (!AreAlterNames(table, actions)) return false;
    const f64 highest = GetRecCount(table);
    if (highest < 0.0) return false;  // an unread count is no empty table
    // With ForceAlterTable set, adds and type changes are also made in place.
    if (!ReadBool("ForceAlterTable")) {
        for (i32 i = 0; i < actions.Count(); ++i) {
            // One entry that needs a rebuild sends the whole list to AlterStructure.
            if (NeedsRebuild(*actions.Get(i))) return AlterStructure(table, actions, hasRecDel);
        }
    }
    // Rows numbered 0 or below hold values as well: only a table without any row drops and adds
    // a converted column.
    const f64 found = highest > 0.0 ? highest : GetTableCount(table, nullptr);
    if (found < 0.0) return false;  // an unread count is no empty table
    // From here a.actions holds a working code instead of the caller's flags. For example, highest
    // 0 but a table count of 5 still lets an N to C change convert.
    for (i32 i = 0; i < actions.Count(); ++i) {
        tActionField& a = *actions.Get(i);
        a.actions = PlanOf(a, found > 0.0);
    }
    // highest, not found, bounds the block updates of step 3.
    return AlterInPlace(table, actions, highest);
}

// Runs four steps in order and returns false at the first statement that fails; statements already
// run stay applied.
bool tInformixConnection::AlterInPlace(const char* table, tArray<tActionField>& actions,
                                       f64 highest) {
    tString head("ALTER TABLE ");
    head += ownerPrefix;
    head += table;
    // (1) the converted columns renamed; the drop and add lists.
    tString drops;
    tString adds;
    for (i32 i = 0; i < actions.Count(); ++i) {
        const tActionField& a = *actions.Get(i);
        // The old column moves to TMPC<i> first, so that step 2 can add a new column under the
        // same name and step 3 can read the old numbers.
        if (a.actions == kConvert) {
            tString rename("RENAME COLUMN ");
            rename += ownerPrefix;
            rename += table;
            rename += ".";
            rename += a.name;
            rename += " TO ";
            rename += TempName(i);
            if (!RunLocked(rename, "tInformixConnection::AlterTable(1)")) return false;
        }
        // A kRecreate entry goes into both lists, so its column is dropped and added back within
        // one statement.
        if (a.actions == tActionField::kDrop || a.actions == kRecreate) Join(drops, a.name);
        if (a.actions == tActionField::kAdd || a.actions == kConvert || a.actions == kRecreate) {
            tString column(a.name);
            ColumnType(column, a.newType, a.newLength);
            Join(adds, column);
        }
    }
    // (2) drops and adds in one statement.
    if (drops.GetLength() > 0 || adds.GetLength() > 0) {
        tString sql(head);
        if (drops.GetLength() > 0) {
            sql += " DROP ( ";
            sql += drops;
            sql += ")";
        }
        // Both clauses go in one statement, as in "ALTER TABLE T DROP ( A) , ADD ( B …)".
        if (drops.GetLength() > 0 && adds.GetLength() > 0) sql += " , ";
        if (adds.GetLength() > 0) {
            sql += " ADD ( ";
            sql += adds;
            sql += ")";
        }
        if (!RunLocked(sql, "tInformixConnection::AlterTable(2)")) return false;
    }
    // (3) the values: converted numbers, cut texts and, when asked, blanked new columns.
    const bool clean = ReadBool("CleanAddFields");
    tString assignments;
    for (i32 i = 0; i < actions.Count(); ++i) {
        const tActionField& a = *actions.Get(i);
        tString value;
        if (a.actions == kConvert) {
            // For PRICE at index 2 with length 10 and 2 decimals this gives "PRICE = cast(round(
            // TMPC2,2) as varchar(10))".
            value.sprintf("%s = cast(round( %s,%u) as varchar(%u))", a.name.GetText(),
                          TempName(i).GetText(), static_cast<u32>(a.newDecimals),
                          static_cast<u32>(a.newLength));
        } else if (a.actions == kShrink) {
            // nvl puts the blank default where substr yields NULL. With length 3 the value is
            // substr(NAME,1,3), which lets the MODIFY of step 4 narrow the column.
            value.sprintf("%s = nvl(substr(%s,1,%u), '%s')", a.name.GetText(), a.name.GetText(),
                          static_cast<u32>(a.newLength), DefaultBlanks(a.newLength).GetText());
        } else if (clean && (a.actions == tActionField::kAdd || a.actions == kRecreate) &&
                   (a.newType == 'C' || a.newType == 'D')) {
            // Blanking is applied only to C and D columns. N and other types keep the default from
            // their column text.
            value.sprintf("%s = '%s'", a.name.GetText(), DefaultBlanks(a.newLength).GetText());
        } else {
            continue;
        }
        Join(assignments, value);
    }
    if (assignments.GetLength() > 0) {
        tString sql("UPDATE ");
        sql += ownerPrefix;
        sql += table;
        sql += " SET ";
        sql += assignments;
        // All assignments run in one UPDATE, through UpdateEveryRow rather than RunLocked.
        if (!UpdateEveryRow(sql, highest)) return false;
    }
    // (4) the temporary columns dropped, the changed texts modified.
    tString temps;
    tString modified;
    for (i32 i = 0; i < actions.Count(); ++i) {
        const tActionField& a = *actions.Get(i);
        if (a.actions == kConvert) {
            // The leading blank gives "DROP ( TMPC2, TMPC5)".
            tString temp(" ");
            temp += TempName(i);
            Join(temps, temp);
        }
        // Widened and narrowed texts both end here with their new type text.
        if (a.actions == kShrink || a.actions == kModify) {
            tString column(a.name);
            ColumnType(column, a.newType, a.newLength);
            Join(modified, column);
        }
    }
    // An alteration made only of drops and adds ends after step 3.
    if (temps.GetLength() == 0 && modified.GetLength() == 0) return true;
    tString sql(head);
    if (temps.GetLength() > 0) {
        sql += " DROP (";
        sql += temps;
        sql += ")";
    }
    if (temps.GetLength() > 0 && modified.GetLength() > 0) sql += " , ";
    if (modified.GetLength() > 0) {
        sql += " MODIFY (";
        sql += modified;
        sql += ")";
    }
    return RunLocked(sql, "tInformixConnection::AlterTable(4)");
}

// Rows inserted without R_E_C_N_O_ hold its default 0 and lie below the first block; their
// converted values live only in the temporary columns that step (4) drops.
bool tInformixConnection::UpdateEveryRow(const tString& sql, f64 highest) {
    const char* routine = "tInformixConnection::AlterTable(3)";
    // The blocks run up to highest. The second statement appends its WHERE to the whole SET text,
    // as in "UPDATE T SET A = … WHERE R_E_C_N_O_ <= 0".
    if (!ExecInBlocks(sql, routine, highest, 0)) return false;
    tString rest(sql);
    rest += " WHERE R_E_C_N_O_ <= 0";
    return Run(rest, routine);
}

bool tInformixConnection::AlterStructure(const char* table, tArray<tActionField>& actions,
                                         u8 hasRecDel) {
    if (!AreAlterNames(table, actions)) return false;
    // Counted first: a count that failed must not pass for an empty table, which would drop
    // the table without copying a row.
    const f64 highest = GetRecCount(table);
    if (highest < 0.0) return false;
    tString backup(table);
    backup += "_BKP";
    // An existing backup is dropped unless KeepsBackup says it must stay; in that case nothing is
    // changed.
    if (CanOpen(backup, nullptr)) {
        if (KeepsBackup(table, backup, kRebuildRoutine)) return false;
        tString drop("DROP TABLE ");
        drop += ownerPrefix;
        drop += backup;
        if (!Run(drop, kRebuildRoutine)) return false;
    }
    tString sql;
    {
        // The block ends the definition's life before the statement runs. CreateTable reads the
        // storage list of "<table>_BKP_def".
        tTableDefinitionExclusive def(backup, alias);
        for (i32 i = 0; i < actions.Count(); ++i) {
            const tActionField& a = *actions.Get(i);
            // Added columns are not in the original table, so they are left out of the backup.
            if (a.Has(tActionField::kAdd)) continue;
            // The old type and length let the copy take values unchanged.
            def.AddField(a.name, a.oldType, static_cast<i16>(a.oldLength), a.oldDecimals, true,
                         true);
        }
        AddRecordColumns(def, hasRecDel);
        CreateTable(def, sql);
    }
    if (!Run(sql, kRebuildRoutine)) return false;
    sql = "CREATE INDEX ";
    sql += backup;
    sql += "IDX ON ";
    sql += backup;
    sql += "(R_E_C_N_O_)";
    // A null table means only the alias-wide IndexSpace key applies. The index is named like
    // "T_BKPIDX".
    IndexSpaceClause(sql, nullptr);
    if (!Run(sql, kRebuildRoutine)) return false;
    tString copied;
    for (i32 i = 0; i < actions.Count(); ++i) {
        const tActionField& a = *actions.Get(i);
        if (a.Has(tActionField::kAdd)) continue;
        // For kept columns A and B the list becomes "A,B,D_E_L_E_T_,R_E_C_N_O_", used both for the
        // target and the SELECT.
        copied += a.name;
        copied += ",";
    }
    copied += RecordColumnList(hasRecDel);
    sql = "INSERT INTO ";
    sql += backup;
    sql += "(";
    sql += copied;
    sql += ") SELECT ";
    sql += copied;
    sql += " FROM ";
    sql += table;
    if (!ExecInBlocks(sql, kRebuildRoutine, highest, 0)) return false;
    // The original is dropped only after the copy is confirmed, so a short copy leaves both tables
    // in place.
    if (!CopiedEveryRow(table, backup, kRebuildRoutine)) return false;
    sql = "DROP TABLE ";
    sql += ownerPrefix;
    sql += table;
    if (!Run(sql, kRebuildRoutine)) return false;
    return RebuildFromBackup(table, actions, hasRecDel, highest);
}

// The table created anew from the change list and the kept columns copied back from the backup.
bool tInformixConnection::RebuildFromBackup(const char* table, tArray<tActionField>& actions,
                                            u8 hasRecDel, f64 highest) {
    tString sql;
    {
        tTableDefinitionExclusive def(table, alias);
        for (i32 i = 0; i < actions.Count(); ++i) {
            const tActionField& a = *actions.Get(i);
            // The new table takes the new types and lengths, and leaves out dropped columns.
            if (a.Has(tActionField::kDrop)) continue;
            def.AddField(a.name, a.newType, static_cast<i16>(a.newLength), a.newDecimals, true,
                         true);
        }
        AddRecordColumns(def, hasRecDel);
        CreateTable(def, sql);
    }
    if (!Run(sql, kRebuildRoutine)) return false;
    tString columns;
    tString values;
    for (i32 i = 0; i < actions.Count(); ++i) {
        const tActionField& a = *actions.Get(i);
        if (a.Has(tActionField::kAdd) || a.Has(tActionField::kDrop)) continue;
        // Only N to C type changes are copied back. Other changed columns, like added ones, start
        // with their defaults.
        if (a.Has(tActionField::kTypeChange) && !(a.oldType == 'N' && a.newType == 'C')) continue;
        columns += a.name;
        columns += ",";
        // A text narrowed from 10 to 4 is copied as substr(NAME,1,4).
        if (a.Has(tActionField::kLengthChange) && IsText(a.newType) && a.oldLength > a.newLength) {
            tString cut;
            cut.sprintf("substr(%s,1,%u)", a.name.GetText(), static_cast<u32>(a.newLength));
            values += cut;
        } else {
            values += a.name;
        }
        values += ",";
    }
    sql = "INSERT INTO ";
    sql += table;
    sql += "(";
    sql += columns;
    // columns ends with a comma, so the record columns follow directly. The list comes out as
    // "A,B,D_E_L_E_T_,R_E_C_N_O_".
    sql += RecordColumnList(hasRecDel);
    sql += ") SELECT ";
    sql += values;
    sql += RecordColumnList(hasRecDel);
    sql += " FROM ";
    sql += table;
    sql += "_BKP ";
    // The backup is not dropped here and stays after a successful rebuild.
    return ExecInBlocks(sql, kRebuildRoutine, highest, 0);
}
