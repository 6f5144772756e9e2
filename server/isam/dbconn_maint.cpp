// Connection services around tables and statements that every driver shares: whether a text
// returns rows, whether a duplicate key is the record-number key, row counts, work in blocks of
// record numbers, pack and trigger removal, and the column changes of an alteration.
#include <cctype>
#include <cstring>
#include <memory>

#include "lib_common/retcodes.h"
#include "lib_common/sqltext.h"
#include "server/isam/dbconn.h"
#include "server/tables/dbtable.h"

namespace {

// Each pass of ExecInBlocks covers this many record numbers as the range (lower, lower + 4096].
// For example, a maxRecno of 10000 runs three statements: (0,4096], (4096,8192] and (8192,12288].
constexpr f64 kBlockRecnos = 4096.0;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether " INTO " stands outside single quotes. A blank starts a match only when none is under
// way; a character that breaks a match resets it without starting a new one.
bool HasIntoOutsideQuotes(const char* sql) {
    static const char kInto[] = " INTO ";
    size_t matched = 0;
    bool quoted = false;
    for (const char* p = sql; *p; ++p) {
        if (*p == '\'') {
            // A doubled quote inside a literal flips the state twice, so an escaped quote leaves
            // the scan inside the literal.
            quoted = !quoted;
            matched = 0;
            continue;
        }
        if (quoted) continue;
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        if (matched == 0) {
            if (c == ' ') matched = 1;
        } else if (c == kInto[matched]) {
            // sizeof kInto - 1 is 6, the length without the terminator, so a match is complete
            // only when the trailing blank after INTO is also seen.
            if (++matched == sizeof kInto - 1) return true;
        } else {
            matched = 0;
        }
    }
    return false;
}

}  // namespace

// Old and new values start equal, so a field counts as unchanged until one of the new values is
// changed.
tActionField::tActionField(const char* name, u8 type, u16 length, u16 decimals)
    : name(name),
      oldType(type),
      newType(type),
      oldLength(length),
      newLength(length),
      oldDecimals(decimals),
      newDecimals(decimals) {
    this->name.Trim();
}

bool tDBConnection::IsQueryStmt(const char* sql) {
    const char* p = sql;
    while (*p == '(' || IsSpace(*p)) ++p;
    char word[8] = {};
    size_t n = 0;
    // At most 7 characters are kept, so a longer first word is cut short and matches none of the
    // keywords. For example, "SELECTED" becomes "SELECTE".
    for (; p[n] && !IsSpace(p[n]) && n < sizeof word - 1; ++n) {
        word[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(p[n])));
    }
    if (n == 0) return false;
    // SHOW and WITH count as queries without the INTO test.
    if (!std::strcmp(word, "SHOW") || !std::strcmp(word, "WITH")) return true;
    // "select * into T_BKP from T" makes a table and returns no rows.
    if (std::strcmp(word, "EXEC") != 0 && std::strcmp(word, "SELECT") != 0) return false;
    // The INTO scan runs over the whole text from its start, not from the keyword.
    return !HasIntoOutsideQuotes(sql);
}

bool tDBConnection::IsRecnoKeyError(const tTableDefinition& def) {
    // The table name plus suffix is looked for all in upper case, then all in lower case; mixed
    // case is not found. For example, table "sa1" is searched as "SA1_PK", "sa1_pk", "SA1_RECNO"
    // and "sa1_recno".
    for (const char* suffix : {"_PK", "_RECNO"}) {
        tString key(def.GetName());
        key += suffix;
        key.Upper();
        if (lastError.Find(key) >= 0) return true;
        key.Lower();
        if (lastError.Find(key) >= 0) return true;
    }
    return false;
}

// Returns -1 when the name is no identifier, the statement fails or no row is fetched. The
// condition is appended as given.
f64 tDBConnection::GetTableCount(const char* table, const char* condition) {
    if (!IsSqlIdentifier(table)) return -1.0;
    std::unique_ptr<tStatement> stmt(NewStatement());
    tString sql("SELECT COUNT(*) AS TOTAL FROM ");
    sql += OrEmpty(GetOwner());
    sql += table;
    if (condition) {
        sql += " WHERE ";
        sql += condition;
    }
    if (stmt->ExecDirect(sql, "tDBConnection::GetTableCount", 1) && stmt->Fetch()) {
        return stmt->FieldAsDouble(0);
    }
    return -1.0;
}

// hasCondition picks AND when sql already has a WHERE clause, otherwise WHERE. The loop stops at
// the first failing block.
bool tDBConnection::ExecInBlocks(const char* sql, const char* routine, f64 maxRecno,
                                 u8 hasCondition) {
    std::unique_ptr<tStatement> stmt(NewStatement());
    char from[kRecnoTextSize];
    char to[kRecnoTextSize];
    f64 lower = 0.0;
    bool ok = true;
    while (ok && lower < maxRecno) {
        tString text(sql);
        text += hasCondition ? " AND R_E_C_N_O_ > " : " WHERE R_E_C_N_O_ > ";
        text += RecnoToStr(lower, from);
        text += " AND R_E_C_N_O_ <= ";
        text += RecnoToStr(lower + kBlockRecnos, to);
        lower += kBlockRecnos;
        ok = stmt->ExecDirect(text, routine, 1);
    }
    // The statement is released before the failure is logged.
    stmt.reset();
    if (ok) return true;
    tString message("ExecInBlocks operation FAILED. Processed ");
    // lower was already advanced past the failed block, so one block is taken off. For example, if
    // the second block fails, lower is 8192 and 4096 is reported.
    message += RecnoToStr(lower - kBlockRecnos, from);
    message += " of ";
    message += RecnoToStr(maxRecno, to);
    message += " record(s).";
    LogError(message, routine, nullptr);
    return false;
}

// Returns true and sets the error unless both counts are known and the live table holds at least
// as many rows as the backup. For example, live 90 and backup 100 keeps the backup, and so does a
// failed count.
bool tDBConnection::KeepsBackup(const char* table, const char* backup, const char* routine) {
    const f64 live = GetTableCount(table, nullptr);
    const f64 kept = GetTableCount(backup, nullptr);
    if (live >= 0.0 && kept >= 0.0 && live >= kept) return false;
    char liveText[kRecnoTextSize];
    char keptText[kRecnoTextSize];
    tString message;
    message.sprintf(
        "Table [%s] Error - Backup table [%s] kept: it holds %s rows, the table %s. Restore or "
        "drop it before altering the table.\n",
        table, backup, RecnoToStr(kept, keptText), RecnoToStr(live, liveText));
    SetError(RC_FAILED, routine, message, nullptr);
    return true;
}

bool tDBConnection::KeepsColumnBackup(const char* table, const char* backup, const char* routine) {
    if (KeepsBackup(table, backup, routine)) return true;
    tTableDefinitionExclusive live(table, alias);
    tTableDefinitionExclusive kept(backup, alias);
    tString missing;
    if (!DescribeTable(live) || !DescribeTable(kept)) missing = "?";
    // The loop stops at the first backup column, other than the record-number column, that the
    // live table lacks. A failed describe sets "?" and skips the loop.
    for (i32 i = 0; missing.GetLength() == 0 && i < kept.GetFieldCount(); ++i) {
        const char* name = kept.GetField(i)->GetName();
        if (std::strcmp(name, kRecnoColumn) != 0 && FindFieldNo(live, name) < 0) missing = name;
    }
    if (missing.GetLength() == 0) return false;
    tString message;
    message.sprintf(
        "Table [%s] Error - Backup table [%s] kept: the table lacks its column [%s]. Restore "
        "or drop it before altering the table.\n",
        table, backup, missing.GetText());
    SetError(RC_FAILED, routine, message, nullptr);
    return true;
}

bool tDBConnection::CopiedEveryRow(const char* original, const char* copy, const char* routine) {
    const f64 held = GetTableCount(original, nullptr);
    const f64 copied = GetTableCount(copy, nullptr);
    // Equal counts succeed only if the original's count was read.
    if (held >= 0.0 && held == copied) return true;
    char heldText[kRecnoTextSize];
    char copiedText[kRecnoTextSize];
    tString message;
    message.sprintf(
        "Table [%s] Error - its copy [%s] holds %s of its %s rows: rows whose R_E_C_N_O_ is 0 "
        "or below are not copied. [%s] is kept as it is; number those rows above 0 before "
        "altering the table.\n",
        original, copy, RecnoToStr(copied, copiedText), RecnoToStr(held, heldText), original);
    SetError(RC_FAILED, routine, message, nullptr);
    return false;
}

bool tDBConnection::PackTable(const char* table) {
    if (!IsSqlIdentifier(table)) return false;
    // GetRecCount bounds the blocks; a negative value means failure.
    const f64 maxRecno = GetRecCount(table);
    if (maxRecno < 0.0) return false;
    tString sql("DELETE FROM ");
    sql += OrEmpty(GetOwner());
    sql += table;
    sql += " WHERE D_E_L_E_T_ = '*'";
    // A 1 is passed because the text already ends in a WHERE clause.
    return ExecInBlocks(sql, "tDBConnection::PackTable", maxRecno, 1);
}

bool tDBConnection::DropTrigger(const char* trigger) {
    if (!IsSqlIdentifier(trigger)) return false;
    std::unique_ptr<tStatement> stmt(NewStatement());
    tString sql("DROP TRIGGER ");
    // Unlike the other statements here, the trigger name gets no owner prefix.
    sql += trigger;
    return stmt->ExecDirect(sql, "tDBConnection::DropTrigger", 1);
}
