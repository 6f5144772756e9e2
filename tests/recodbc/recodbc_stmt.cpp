// Entry points of the recording driver for statements: prepare and execute with recorded
// parameters, data at execution, catalogue calls, and the play-back of scripted results through
// bound columns and SQLGetData.
#include <cstring>

#include "tests/recodbc/recodbc_internal.h"

using namespace recodbc;

namespace {

// Drops the result set, the fetch position, the SQLGetData column and any unfinished
// data-at-execution sequence, including the data already put. Executions, SQLPrepare, SQL_CLOSE
// and SQLMoreResults all start from here.
void CloseCursor(tStmt* s) {
    s->hasResult = false;
    s->result = tResult();
    s->fetched = 0;
    s->dataColumn = 0;
    s->needData = false;
    s->sentData.clear();
}

// Takes the first scripted result that matches the statement, or an empty one.
tResult TakeResult(const std::string& sql) {
    // Results are searched in the order they were added. The first whose pattern matches is moved
    // out and erased, so each result serves one execution.
    tState& st = State();
    for (auto it = st.results.begin(); it != st.results.end(); ++it) {
        if (!Matches(it->pattern, sql)) continue;
        tResult r = std::move(*it);
        // If the control functions are still adding to this result, their target is cleared. This
        // keeps a later RecOdbcAdd call from writing into the erased element.
        if (st.building == &*it) st.building = nullptr;
        st.results.erase(it);
        return r;
    }
    // No match gives an empty result: no columns, so RunExecution opens no cursor and sets a row
    // count of 0.
    return tResult();
}

// Writes the scripted output values into the bound output parameters.
SQLRETURN WriteOutputs(tCall& c, tStmt* s, const tResult& r) {
    SQLRETURN rc = SQL_SUCCESS;
    // Outputs scripted for a parameter that is unbound or bound as input only are skipped without
    // a diagnostic.
    for (const auto& [number, value] : r.outputs) {
        const auto it = s->params.find(number);
        if (it == s->params.end() || it->second.ioType == SQL_PARAM_INPUT) continue;
        const tParamBinding& b = it->second;
        size_t consumed = 0;
        tDiag diag;
        // Written from offset 0 in one piece; consumed is not used further.
        const SQLRETURN one =
            PutValue(value, 0, b.cType, b.value, b.bufferLength, b.indicator, &consumed, &diag);
        // A warning or error keeps its diagnostic. The first error stops the remaining outputs,
        // and any warning makes the result SQL_SUCCESS_WITH_INFO.
        if (one != SQL_SUCCESS) s->diags.push_back(diag);
        if (one == SQL_ERROR) return SQL_ERROR;
        if (one == SQL_SUCCESS_WITH_INFO) rc = one;
    }
    return rc;
}

void RecordParams(const tStmt* s, tEntry* e) {
    for (const auto& [number, binding] : s->params) {
        // Data sent with SQLPutData is passed in place of the bound buffer, so data-at-execution
        // parameters are recorded by what was put.
        const auto sent = s->sentData.find(number);
        e->paramRecords.push_back(
            CaptureParam(number, binding, sent == s->sentData.end() ? nullptr : &sent->second));
        // Builds the entry's params text, such as "1='abc', 2=NULL", from each record's text.
        e->params += (e->params.empty() ? "" : ", ") + std::to_string(number) + "=" +
                     e->paramRecords.back().text;
    }
}

// Runs the statement: records its parameters, then plays a scripted failure or result.
SQLRETURN RunExecution(tCall& c, tStmt* s, const std::string& sql, bool withParams) {
    tEntry& e = c.Entry();
    e.sql = sql;
    e.executed = true;
    // RecordParams must run before CloseCursor, which clears sentData; catalogue calls pass false
    // and record no parameters.
    if (withParams) RecordParams(s, &e);
    CloseCursor(s);
    // The scripted failure is checked before a result is taken, so a failed execution consumes no
    // scripted result and leaves no cursor.
    const SQLRETURN scripted = ScriptedSqlFailure(s, sql);
    if (scripted == SQL_ERROR) return SQL_ERROR;
    tResult r = TakeResult(sql);
    // Outputs are written even under a warning or no-data script. An output that fails makes the
    // execution fail after its result was already taken.
    const SQLRETURN rc = WriteOutputs(c, s, r);
    if (rc == SQL_ERROR) return rc;
    // An explicit row count wins; otherwise it is 0 without columns and -1 with columns.
    s->rowCount = r.rowCountSet ? r.rowCount : r.columns.empty() ? 0 : -1;
    s->hasResult = !r.columns.empty();
    s->result = std::move(r);
    // A scripted warning or no-data answer overrides what the outputs gave; otherwise the outputs'
    // SQL_SUCCESS or SQL_SUCCESS_WITH_INFO is returned. For example, RecOdbcNoRowsNext gives
    // SQL_NO_DATA with the matching result still applied.
    return scripted == SQL_SUCCESS_WITH_INFO || scripted == SQL_NO_DATA ? scripted : rc;
}

// The number of the first parameter marker that has no binding, or 0. Markers are the '?'
// outside quoted text; a doubled quote inside quoted text leaves and re-enters it.
SQLUSMALLINT FirstUnboundMarker(const tStmt* s, const std::string& sql) {
    char quote = '\0';
    SQLUSMALLINT number = 0;
    // In "insert into t values ('a?', ?, ?)" with only parameter 1 bound, the quoted '?' is no
    // marker, the next is 1 and bound, and the last is 2 and unbound, so 2 is returned. In 'it''s'
    // the quote closes at the second ' and reopens at the third.
    for (const char ch : sql) {
        if (quote != '\0') {
            if (ch == quote) quote = '\0';
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == '?' && s->params.count(++number) == 0) {
            return number;
        }
    }
    return 0;
}

// Starts an execution; with data-at-execution parameters it first asks for their data. A
// marker without a binding refuses the execution, as real drivers do, before anything runs.
SQLRETURN StartExecution(tCall& c, tStmt* s, const std::string& sql) {
    // The open cursor is dropped first, so even a refused execution leaves no result set.
    CloseCursor(s);
    c.Entry().sql = sql;
    // A refusal is logged as an execution with its parameters, consults no script and leaves
    // needData false.
    if (const SQLUSMALLINT unbound = FirstUnboundMarker(s, sql)) {
        c.Entry().executed = true;
        RecordParams(s, &c.Entry());
        const std::string text =
            "COUNT field incorrect: marker " + std::to_string(unbound) + " has no bound parameter";
        return c.Error("07002", text.c_str());
    }
    s->dataParams.clear();
    // dataParams lists the data-at-execution parameters in the order the parameters are iterated,
    // which is the order SQLParamData asks for them.
    for (const auto& [number, binding] : s->params) {
        if (IsDataAtExec(binding)) s->dataParams.push_back(number);
    }
    if (s->dataParams.empty()) return RunExecution(c, s, sql, true);
    // The text is kept so the final SQLParamData runs the same statement. Until then, the calls
    // that check needData fail with HY010.
    s->needData = true;
    s->pendingSql = sql;
    s->dataIndex = 0;
    return SQL_NEED_DATA;
}

// Take data-at-execution parameters 1 and 3. SQLParamData returns SQL_NEED_DATA with the token of
// parameter 1, then of 3, with SQLPutData calls for each in between. The call after the last one
// runs the statement and returns its result.
SQLRETURN ParamData(tCall& c, SQLPOINTER* token) {
    tStmt* s = c.Stmt();
    if (!s->needData) return c.Error("HY010", "Function sequence error");
    if (s->dataIndex < s->dataParams.size()) {
        const SQLUSMALLINT number = s->dataParams[s->dataIndex++];
        c.AddArg(std::to_string(number));
        // The token is the parameter's bound value pointer, by which the caller tells which
        // parameter to send.
        if (token) *token = s->params[number].value;
        return SQL_NEED_DATA;
    }
    // RunExecution records the parameters, then runs CloseCursor, which ends the sequence and
    // clears the data put.
    return RunExecution(c, s, s->pendingSql, true);
}

SQLRETURN PutData(tCall& c, SQLPOINTER data, SQLLEN length) {
    tStmt* s = c.Stmt();
    // dataIndex 0 means SQLParamData has not named a parameter yet, so there is nothing to put
    // data for.
    if (!s->needData || s->dataIndex == 0) return c.Error("HY010", "Function sequence error");
    // Pieces for the current parameter accumulate across SQLPutData calls.
    tValue& v = s->sentData[s->dataParams[s->dataIndex - 1]];
    if (length == SQL_NULL_DATA) {
        // A later piece for the same parameter appends to this reset value.
        v = tValue();
        return SQL_SUCCESS;
    }
    if (length < 0 && length != SQL_NTS) return c.Error("HY090", "Invalid string or buffer length");
    const char* p = static_cast<const char*>(data);
    // A null pointer with length 0 is accepted and makes the value an empty non-null one.
    if (!p && length != 0) return c.Error("HY009", "Invalid use of null pointer");
    v.isNull = false;
    // SQL_NTS measures the text with strlen; any other length is taken as given.
    if (p) v.bytes.append(p, length == SQL_NTS ? std::strlen(p) : size_t(length));
    return SQL_SUCCESS;
}

SQLRETURN DescribeCol(tCall& c, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT capacity,
                      SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size,
                      SQLSMALLINT* decimals, SQLSMALLINT* nullable) {
    const tStmt* s = c.Stmt();
    if (!s->hasResult) return c.Error("07005", "Prepared statement not a cursor-specification");
    if (column < 1 || column > s->result.columns.size()) {
        return c.Error("07009", "Invalid descriptor index");
    }
    const tColumn& col = s->result.columns[column - 1];
    SQLLEN full = 0;
    // nameLength gets the full name length even when the name was cut, and a cut name answers
    // 01004.
    const SQLRETURN rc = PutText(col.name, name, capacity, &full);
    if (nameLength) *nameLength = SQLSMALLINT(full);
    if (type) *type = col.sqlType;
    if (size) *size = col.size;
    if (decimals) *decimals = col.decimals;
    if (nullable) *nullable = col.nullable;
    return rc == SQL_SUCCESS ? rc : c.Warn("01004", "String data, right truncated");
}

// Moves to the next row and fills the bound columns.
SQLRETURN Fetch(tCall& c) {
    tStmt* s = c.Stmt();
    if (s->needData) return c.Error("HY010", "Function sequence error");
    if (!s->hasResult) return c.Error("24000", "Invalid cursor state");
    if (s->fetched >= s->result.rows.size()) {
        s->fetched = s->result.rows.size() + 1;  // after the end: SQLGetData has no row
        return SQL_NO_DATA;
    }
    // fetched becomes the 1-based number of the current row, which GetData reads through fetched -
    // 1.
    const std::vector<tValue>& row = s->result.rows[s->fetched++];
    // Resetting dataColumn makes the next SQLGetData start its column from the first byte.
    s->dataColumn = 0;
    SQLRETURN rc = SQL_SUCCESS;
    for (const auto& [column, b] : s->cols) {
        // A bound column past the row's width fails 07009 at once, after earlier columns were
        // already filled.
        if (column > row.size()) return c.Error("07009", "Invalid descriptor index");
        size_t consumed = 0;
        tDiag diag;
        const SQLRETURN one = PutValue(row[column - 1], 0, b.cType, b.target, b.bufferLength,
                                       b.indicator, &consumed, &diag);
        if (one != SQL_SUCCESS) s->diags.push_back(diag);
        // The first error stops the row; warnings are kept and the row returns
        // SQL_SUCCESS_WITH_INFO.
        if (one == SQL_ERROR) return SQL_ERROR;
        if (one == SQL_SUCCESS_WITH_INFO) rc = one;
    }
    return rc;
}

// One piece of a column of the current row; later calls continue where the last one stopped.
SQLRETURN GetData(tCall& c, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target,
                  SQLLEN capacity, SQLLEN* indicator) {
    tStmt* s = c.Stmt();
    // A current row exists only while fetched is between 1 and the row count; after SQL_NO_DATA it
    // is one past.
    if (!s->hasResult || s->fetched == 0 || s->fetched > s->result.rows.size()) {
        return c.Error("24000", "Invalid cursor state");
    }
    if (column < 1 || column > s->result.columns.size()) {
        return c.Error("07009", "Invalid descriptor index");
    }
    if (capacity < 0) return c.Error("HY090", "Invalid string or buffer length");
    // Only one column's position is kept. Switching columns, or going back to one read before,
    // starts again from its first byte.
    if (column != s->dataColumn) {
        s->dataColumn = column;
        s->dataOffset = 0;
        s->dataDone = false;
    }
    // A fully returned column answers SQL_NO_DATA until another column is asked for or a new row
    // is fetched.
    if (s->dataDone) return SQL_NO_DATA;
    size_t consumed = 0;
    tDiag diag;
    const SQLRETURN rc = PutValue(s->result.rows[s->fetched - 1][column - 1], s->dataOffset, cType,
                                  target, capacity, indicator, &consumed, &diag);
    if (rc != SQL_SUCCESS) s->diags.push_back(diag);
    s->dataOffset += consumed;
    // Only a 01004 truncation leaves the rest for the next call. Success or any other warning ends
    // the column, while an error leaves it unfinished.
    s->dataDone = rc == SQL_SUCCESS || (rc == SQL_SUCCESS_WITH_INFO && diag.state != "01004");
    return rc;
}

SQLRETURN SetStmtAttr(tCall& c, SQLINTEGER attr, SQLULEN value) {
    // Checked here since both setters call this directly rather than through Run.
    if (!c.IsValid()) return SQL_INVALID_HANDLE;
    if (c.IsScriptedFailure()) return SQL_ERROR;
    // Any attribute is accepted and stored as given; SQLGetStmtAttr reads it back, and an unset
    // one reads 0.
    c.Stmt()->attrs[attr] = value;
    return SQL_SUCCESS;
}

SQLRETURN FreeStmt(tCall& c, SQLUSMALLINT option) {
    tStmt* s = c.Stmt();
    switch (option) {
        case SQL_CLOSE:
            CloseCursor(s);
            return SQL_SUCCESS;
        case SQL_DROP:
            FreeHandleTree(s);
            c.Forget();
            return SQL_SUCCESS;
        case SQL_UNBIND:
            // Unbinding columns leaves the result and its position as they are.
            s->cols.clear();
            return SQL_SUCCESS;
        case SQL_RESET_PARAMS:
            // With the parameters cleared, executing a text with markers is refused with 07002.
            s->params.clear();
            return SQL_SUCCESS;
        default:
            return c.Error("HY092", "Invalid attribute/option identifier");
    }
}

// A catalogue call runs like a statement whose text names the call and its arguments.
SQLRETURN Catalog(tCall& c, const char* call, const std::string (&args)[4]) {
    if (!c.IsValid()) return SQL_INVALID_HANDLE;
    if (c.IsScriptedFailure()) return SQL_ERROR;
    // Rejected during a data-at-execution sequence, like the other executions.
    if (c.Stmt()->needData) return c.Error("HY010", "Function sequence error");
    // SQLTables with null catalog and schema, table "EMP" and type "TABLE" runs the text
    // "SQLTables(,,EMP,TABLE)", which scripts match like any SQL.
    return RunExecution(
        c, c.Stmt(),
        std::string(call) + "(" + args[0] + "," + args[1] + "," + args[2] + "," + args[3] + ")",
        false);
}

// The frame shared by statement calls without special checks: a live statement, then any
// scripted failure, then the work.
template <typename Work>
SQLRETURN Run(tCall& c, Work work) {
    // The entry points that skip Run make these two checks themselves.
    if (!c.IsValid()) return SQL_INVALID_HANDLE;
    if (c.IsScriptedFailure()) return SQL_ERROR;
    return work();
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value,
                                 SQLINTEGER length) {
    tCall c("SQLSetStmtAttr", tKind::stmt, stmt);
    // The pointer argument is recorded and stored as an integer, since ODBC passes integer
    // attribute values in it.
    c.Args({attr, reinterpret_cast<SQLLEN>(value), length});
    return c.Return(SetStmtAttr(c, attr, reinterpret_cast<SQLULEN>(value)));
}

SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value) {
    tCall c("SQLSetStmtOption", tKind::stmt, stmt);
    c.Args({option, SQLLEN(value)});
    // Options and attributes share one store, so a value set either way reads back through
    // SQLGetStmtAttr.
    return c.Return(SetStmtAttr(c, option, value));
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value,
                                 SQLINTEGER capacity, SQLINTEGER* length) {
    tCall c("SQLGetStmtAttr", tKind::stmt, stmt);
    c.Args({attr, capacity});
    return c.Return(Run(c, [&] {
        const auto it = c.Stmt()->attrs.find(attr);
        const SQLULEN v = it == c.Stmt()->attrs.end() ? 0 : it->second;
        // SQL_IS_INTEGER or SQL_IS_UINTEGER as capacity asks for 4 bytes, with the value cut to
        // SQLUINTEGER; any other capacity gets the full SQLULEN width.
        const bool narrow = capacity == SQL_IS_INTEGER || capacity == SQL_IS_UINTEGER;
        const auto v32 = SQLUINTEGER(v);
        if (value)
            std::memcpy(value, narrow ? static_cast<const void*>(&v32) : &v,
                        narrow ? sizeof v32 : sizeof v);
        if (length) *length = narrow ? sizeof v32 : sizeof v;
        return SQLRETURN(SQL_SUCCESS);
    }));
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
    tCall c("SQLFreeStmt", tKind::stmt, stmt);
    c.Args({option});
    return c.Return(Run(c, [&] { return FreeStmt(c, option); }));
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    tCall c("SQLPrepare", tKind::stmt, stmt);
    c.Args({length});
    // Recorded before Run, so entries for an unknown handle or a scripted failure carry the text
    // too.
    c.Entry().sql = Text(text, length);
    return c.Return(Run(c, [&] {
        tStmt* s = c.Stmt();
        if (s->needData) return c.Error("HY010", "Function sequence error");
        // Preparing drops an open cursor. The text is kept until the next SQLPrepare;
        // SQLExecDirect only clears isPrepared.
        CloseCursor(s);
        s->prepared = c.Entry().sql;
        s->isPrepared = true;
        return SQLRETURN(SQL_SUCCESS);
    }));
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
    tCall c("SQLExecute", tKind::stmt, stmt);
    return c.Return(Run(c, [&] {
        tStmt* s = c.Stmt();
        // Needs a prepare that no SQLExecDirect has cancelled since.
        if (!s->isPrepared || s->needData) return c.Error("HY010", "Function sequence error");
        return StartExecution(c, s, s->prepared);
    }));
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    tCall c("SQLExecDirect", tKind::stmt, stmt);
    c.Args({length});
    const std::string sql = Text(text, length);
    c.Entry().sql = sql;
    return c.Return(Run(c, [&] {
        tStmt* s = c.Stmt();
        if (s->needData) return c.Error("HY010", "Function sequence error");
        // After a direct execution, SQLExecute fails with HY010 instead of running the earlier
        // prepared text.
        s->isPrepared = false;
        return StartExecution(c, s, sql);
    }));
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT ioType,
                                   SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                                   SQLSMALLINT decimals, SQLPOINTER value, SQLLEN bufferLength,
                                   SQLLEN* indicator) {
    tCall c("SQLBindParameter", tKind::stmt, stmt);
    c.Args({number, ioType, cType, sqlType, SQLLEN(columnSize), decimals, bufferLength});
    return c.Return(Run(c, [&] {
        // Parameter 0 is refused; binding a number again replaces its binding.
        if (number < 1) return c.Error("07009", "Invalid descriptor index");
        // Only pointers are stored; the value and indicator are read when the statement executes.
        c.Stmt()->params[number] = {ioType,   cType, sqlType,      columnSize,
                                    decimals, value, bufferLength, indicator};
        return SQLRETURN(SQL_SUCCESS);
    }));
}

SQLRETURN SQL_API SQLParamData(SQLHSTMT stmt, SQLPOINTER* token) {
    tCall c("SQLParamData", tKind::stmt, stmt);
    return c.Return(Run(c, [&] { return ParamData(c, token); }));
}

SQLRETURN SQL_API SQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length) {
    tCall c("SQLPutData", tKind::stmt, stmt);
    c.Args({length});
    return c.Return(Run(c, [&] { return PutData(c, data, length); }));
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
    tCall c("SQLNumResultCols", tKind::stmt, stmt);
    return c.Return(Run(c, [&] {
        if (!count) return c.Error("HY009", "Invalid use of null pointer");
        const tStmt* s = c.Stmt();
        *count = SQLSMALLINT(s->hasResult ? s->result.columns.size() : 0);
        return SQLRETURN(SQL_SUCCESS);
    }));
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                                 SQLSMALLINT capacity, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                 SQLULEN* size, SQLSMALLINT* decimals, SQLSMALLINT* nullable) {
    tCall c("SQLDescribeCol", tKind::stmt, stmt);
    c.Args({column, capacity});
    return c.Return(Run(c, [&] {
        return DescribeCol(c, column, name, capacity, nameLength, type, size, decimals, nullable);
    }));
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                             SQLPOINTER target, SQLLEN capacity, SQLLEN* indicator) {
    tCall c("SQLBindCol", tKind::stmt, stmt);
    c.Args({column, cType, capacity});
    return c.Return(Run(c, [&] {
        if (column < 1) return c.Error("07009", "Invalid descriptor index");
        if (capacity < 0) return c.Error("HY090", "Invalid string or buffer length");
        // A null target unbinds that column.
        if (!target) {
            c.Stmt()->cols.erase(column);
        } else {
            c.Stmt()->cols[column] = {cType, target, capacity, indicator};
        }
        return SQLRETURN(SQL_SUCCESS);
    }));
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
    tCall c("SQLFetch", tKind::stmt, stmt);
    return c.Return(Run(c, [&] { return Fetch(c); }));
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
    tCall c("SQLFetchScroll", tKind::stmt, stmt);
    c.Args({orientation, offset});
    return c.Return(Run(c, [&] {
        // Only SQL_FETCH_NEXT is supported, and the offset is then ignored.
        if (orientation != SQL_FETCH_NEXT) {
            return c.Error("HYC00", "Optional feature not implemented");
        }
        return Fetch(c);
    }));
}

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset,
                                   SQLULEN* rowCount, SQLUSMALLINT* rowStatus) {
    tCall c("SQLExtendedFetch", tKind::stmt, stmt);
    c.Args({orientation, offset});
    return c.Return(Run(c, [&] {
        if (orientation != SQL_FETCH_NEXT) {
            return c.Error("HYC00", "Optional feature not implemented");
        }
        const SQLRETURN rc = Fetch(c);
        // Fetches one row per call. The row count is 1 when the fetch succeeded, and only then is
        // the first status entry written.
        if (rowCount) *rowCount = SQL_SUCCEEDED(rc) ? 1 : 0;
        if (rowStatus && SQL_SUCCEEDED(rc)) {
            rowStatus[0] = rc == SQL_SUCCESS ? SQL_ROW_SUCCESS : SQL_ROW_SUCCESS_WITH_INFO;
        }
        return rc;
    }));
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                             SQLPOINTER target, SQLLEN capacity, SQLLEN* indicator) {
    tCall c("SQLGetData", tKind::stmt, stmt);
    c.Args({column, cType, capacity});
    return c.Return(Run(c, [&] { return GetData(c, column, cType, target, capacity, indicator); }));
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) {
    tCall c("SQLRowCount", tKind::stmt, stmt);
    return c.Return(Run(c, [&] {
        if (!count) return c.Error("HY009", "Invalid use of null pointer");
        *count = c.Stmt()->rowCount;
        return SQLRETURN(SQL_SUCCESS);
    }));
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) {
    tCall c("SQLMoreResults", tKind::stmt, stmt);
    return c.Return(Run(c, [&] {
        CloseCursor(c.Stmt());  // scripts hold one result set per execution
        return SQLRETURN(SQL_NO_DATA);
    }));
}

SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT length) {
    tCall c("SQLSetCursorName", tKind::stmt, stmt);
    c.Args({length});
    // The name goes into the entry's sql field and is not otherwise kept.
    c.Entry().sql = Text(name, length);
    return c.Return(Run(c, [] { return SQLRETURN(SQL_SUCCESS); }));
}

SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                            SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                            SQLSMALLINT tableLength, SQLCHAR* type, SQLSMALLINT typeLength) {
    tCall c("SQLTables", tKind::stmt, stmt);
    c.Args({catalogLength, schemaLength, tableLength, typeLength});
    // Null arguments become empty texts in the statement text that scripts match.
    const std::string args[4] = {Text(catalog, catalogLength), Text(schema, schemaLength),
                                 Text(table, tableLength), Text(type, typeLength)};
    return c.Return(Catalog(c, "SQLTables", args));
}

SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                      SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* proc,
                                      SQLSMALLINT procLength, SQLCHAR* column,
                                      SQLSMALLINT columnLength) {
    tCall c("SQLProcedureColumns", tKind::stmt, stmt);
    c.Args({catalogLength, schemaLength, procLength, columnLength});
    const std::string args[4] = {Text(catalog, catalogLength), Text(schema, schemaLength),
                                 Text(proc, procLength), Text(column, columnLength)};
    return c.Return(Catalog(c, "SQLProcedureColumns", args));
}

}  // extern "C"
